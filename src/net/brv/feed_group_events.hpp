// The feed's events the feed group answers: the leader's announcements and waveform requests.
#pragma once

#include "feed/live/feed_events.hpp"
#include "feed/live/output_sinks.hpp"
#include "net/brv/brv_commands.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qm::brv {

// The port a requester's waveform goes to, whatever the feed port setting.
inline constexpr std::uint16_t kWaveformReplyPort = 3650;

// A leader tick becomes a leader packet carrying the project's name (read again whenever its cell says it
// changed, and before the first packet); a known source's waveform request becomes the cached
// waveform of the track's key, sent to the requester's port 3650. Thread-safe: no (the processing
// thread).
class FeedGroupEvents final : public feed::FeedEventListener
{
  public:
    FeedGroupEvents(std::shared_ptr<CommandSender<FeedGroupCommand>> group,
                    std::shared_ptr<const feed::SharedProjectName> project_name)
        : group_(std::move(group)), project_name_(std::move(project_name))
    {
    }
    void on_leader_tick(const feed::LeaderTick& event) override;
    void on_waveform_requested(const feed::WaveformRequested& event) override;

  private:
    std::shared_ptr<CommandSender<FeedGroupCommand>> group_;
    std::shared_ptr<const feed::SharedProjectName> project_name_;
    std::string project_;
    bool name_read_ = false;
};

} // namespace qm::brv
