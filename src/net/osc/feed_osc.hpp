// The feed's events as OSC messages to the configured target and as the grandMA3 tempo.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "net/osc/osc_commands.hpp"

#include <memory>
#include <string>
#include <utility>

namespace qm::osc {

// /quillmarsh/meta/N (title, artist, album), /quillmarsh/control (upfaders A-D, crossfader, upfaders
// E-F, as floats) and /quillmarsh/beat (beat, BPM, as floats), as SendOsc to the OSC output.
class OscFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit OscFeedEvents(std::shared_ptr<NetCommandSender> network)
        : output_(std::move(network), std::string(kOutputService), &output_admission)
    {
    }
    void on_track_metadata(const feed::TrackMetadata& event) override;
    void on_mixer_levels(const feed::MixerLevels& event) override;
    void on_live_beat(const feed::LiveBeat& event) override;

  private:
    OutputPoster output_;
};

// Each beat's BPM to the grandMA3 output (Ma3Bpm), which fills its command template.
class Ma3FeedEvents final : public feed::FeedEventListener
{
  public:
    explicit Ma3FeedEvents(std::shared_ptr<NetCommandSender> network)
        : ma3_(std::move(network), std::string(kMa3OutputService), &ma3_admission)
    {
    }
    void on_live_beat(const feed::LiveBeat& event) override;

  private:
    Ma3Poster ma3_;
};

} // namespace qm::osc
