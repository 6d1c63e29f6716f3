// The live timecode's frames to the Art-Net output.
#include "net/artnet/feed_artnet.hpp"

namespace qm::artnet {

void ArtnetFeedEvents::on_live_timecode(const feed::LiveTimecodeFrame& e)
{
    if (e.outputs) {
        // Refused once the manager has ended: nothing to do.
        (void)output_.post(SendArtTimecode{e.hours, e.minutes, e.seconds, e.frames, e.rate});
    }
}

} // namespace qm::artnet
