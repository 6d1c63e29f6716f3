// The OSC addresses and argument lists of the feed's events.
#include "net/osc/feed_osc.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qm::osc {

namespace {

void post(const std::shared_ptr<NetCommandSender>& commands, NetCommand command)
{
    if (commands) {
        (void)commands->post(std::move(command)); // refused once the manager has ended
    }
}

NetCommand osc_message(std::string address, std::vector<OscArgument> arguments)
{
    return net_command::SendOsc{OscPacket{OscMessage{std::move(address), std::move(arguments)}}};
}

} // namespace

void OscFeedEvents::on_track_metadata(const feed::TrackMetadata& e)
{
    post(commands_, osc_message("/quillmarsh/meta/" + std::to_string(e.deck), {e.title, e.artist, e.album}));
}

void OscFeedEvents::on_mixer_levels(const feed::MixerLevels& e)
{
    const auto& u = e.upfaders;
    post(commands_, osc_message("/quillmarsh/control",
                                {static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2]),
                                 static_cast<float>(u[3]), static_cast<float>(e.crossfader),
                                 static_cast<float>(u[4]), static_cast<float>(u[5])}));
}

void OscFeedEvents::on_live_beat(const feed::LiveBeat& e)
{
    post(commands_, osc_message("/quillmarsh/beat", {static_cast<float>(e.beat), static_cast<float>(e.bpm)}));
}

void Ma3FeedEvents::on_live_beat(const feed::LiveBeat& e)
{
    post(commands_, net_command::Ma3Bpm{e.bpm});
}

} // namespace qm::osc
