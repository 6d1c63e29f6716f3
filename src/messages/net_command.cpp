// Texts of the network command payloads.
#include "messages/net_command.hpp"

#include <type_traits>

namespace qm {

std::string_view multicast_mode_text(MulticastMode mode)
{
    switch (mode) {
    case MulticastMode::Off:
        return "Off";
    case MulticastMode::Listen:
        return "Listen";
    case MulticastMode::Broadcast:
        return "Broadcast";
    }
    return "Off";
}

QueueAdmission QueuePolicy<NetCommand>::admission(const NetCommand& command)
{
    return std::visit(
        [](const auto& c) {
            namespace nc = net_command;
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, nc::Shutdown> || std::is_same_v<C, nc::StopBrvListener> ||
                          std::is_same_v<C, nc::StopOscListener> ||
                          std::is_same_v<C, nc::StopArtnetListener> ||
                          std::is_same_v<C, nc::StopSacnListener> || std::is_same_v<C, nc::StopWebServer> ||
                          std::is_same_v<C, nc::StopSkerrowlane> || std::is_same_v<C, nc::StopLink> ||
                          std::is_same_v<C, nc::StopTcnet>) {
                return QueueAdmission::always;
            } else if constexpr (std::is_same_v<C, nc::SendUdp> || std::is_same_v<C, nc::SendOsc> ||
                                 std::is_same_v<C, nc::SendOscTo> || std::is_same_v<C, nc::SendArtTimecode> ||
                                 std::is_same_v<C, nc::SendArtDmx> || std::is_same_v<C, nc::LiveTimecode> ||
                                 std::is_same_v<C, nc::FeedText> || std::is_same_v<C, nc::WebChat> ||
                                 std::is_same_v<C, nc::DeckTimecode> || std::is_same_v<C, nc::FaderLevels> ||
                                 std::is_same_v<C, nc::LiveTrackTexts> || std::is_same_v<C, nc::LinkTempo> ||
                                 std::is_same_v<C, nc::Ma3Bpm> || std::is_same_v<C, nc::SendCachedWaveform> ||
                                 std::is_same_v<C, nc::SendLeaderPacket>) {
                return QueueAdmission::droppable;
            } else if constexpr (std::is_same_v<C, nc::Sacn>) {
                // Channel values stream (the next write replaces them); a destination, an interface or
                // a universe's end is a setting.
                return std::holds_alternative<sacn_command::SetValues>(c.command) ? QueueAdmission::droppable
                                                                                  : QueueAdmission::essential;
            } else {
                return QueueAdmission::essential;
            }
        },
        command);
}

} // namespace qm
