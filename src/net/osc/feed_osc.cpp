// The OSC addresses and argument lists of the feed's events.
#include "net/osc/feed_osc.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qm::osc {

namespace {

// A refused command means the manager has ended: nothing to do.
void post(OutputPoster& output, std::string address, std::vector<OscArgument> arguments)
{
    (void)output.post(SendOsc{OscPacket{OscMessage{std::move(address), std::move(arguments)}}});
}

} // namespace

void OscFeedEvents::on_track_metadata(const feed::TrackMetadata& e)
{
    post(output_, "/quillmarsh/meta/" + std::to_string(e.deck), {e.title, e.artist, e.album});
}

void OscFeedEvents::on_mixer_levels(const feed::MixerLevels& e)
{
    const auto& u = e.upfaders;
    post(output_, "/quillmarsh/control",
         {static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2]),
          static_cast<float>(u[3]), static_cast<float>(e.crossfader), static_cast<float>(u[4]),
          static_cast<float>(u[5])});
}

void OscFeedEvents::on_live_beat(const feed::LiveBeat& e)
{
    post(output_, "/quillmarsh/beat", {static_cast<float>(e.beat), static_cast<float>(e.bpm)});
}

void Ma3FeedEvents::on_live_beat(const feed::LiveBeat& e)
{
    (void)ma3_.post(Ma3Bpm{e.bpm});
}

} // namespace qm::osc
