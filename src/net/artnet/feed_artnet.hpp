// The live deck's timecode as Art-Net timecode.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "net/artnet/artnet_commands.hpp"

#include <memory>
#include <string>
#include <utility>

namespace qm::artnet {

// Each frame of the live timecode that goes to the outputs, as SendArtTimecode to the Art-Net output
// (which sends it while Art-Net is enabled).
class ArtnetFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit ArtnetFeedEvents(std::shared_ptr<NetCommandSender> network)
        : output_(std::move(network), std::string(kOutputService), &output_admission)
    {
    }
    void on_live_timecode(const feed::LiveTimecodeFrame& event) override;

  private:
    OutputPoster output_;
};

} // namespace qm::artnet
