// Texts of the network command payloads.
#include "messages/net_command.hpp"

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

} // namespace qm
