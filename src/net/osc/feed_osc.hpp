// The feed's events as OSC messages to the configured target and as the grandMA3 tempo.
#pragma once

#include "feed/processing/feed_events.hpp"
#include "messages/command_sender.hpp"

#include <memory>

namespace qm::osc {

// /quillmarsh/meta/N (title, artist, album), /quillmarsh/control (upfaders A-D, crossfader, upfaders
// E-F, as floats) and /quillmarsh/beat (beat, BPM, as floats).
class OscFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit OscFeedEvents(std::shared_ptr<NetCommandSender> commands) : commands_(std::move(commands)) {}
    void on_track_metadata(const feed::TrackMetadata& event) override;
    void on_mixer_levels(const feed::MixerLevels& event) override;
    void on_live_beat(const feed::LiveBeat& event) override;

  private:
    std::shared_ptr<NetCommandSender> commands_;
};

// Each beat's BPM to the grandMA3 output, which fills its command template.
class Ma3FeedEvents final : public feed::FeedEventListener
{
  public:
    explicit Ma3FeedEvents(std::shared_ptr<NetCommandSender> commands) : commands_(std::move(commands)) {}
    void on_live_beat(const feed::LiveBeat& event) override;

  private:
    std::shared_ptr<NetCommandSender> commands_;
};

} // namespace qm::osc
