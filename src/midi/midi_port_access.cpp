// Port display names and the capability test of a direction.
#include "midi/midi_port_access.hpp"

#include <fmt/format.h>

namespace qm::midi {

std::string midi_port_display_name(const MidiPortInfo& port)
{
    return fmt::format("{}:{} {}:{}", port.client_name, port.port_name, port.client, port.port);
}

bool port_allows(const MidiPortInfo& port, MidiDirection direction)
{
    const std::uint32_t needed = direction == MidiDirection::kOutput ? (kPortCapWrite | kPortCapSubsWrite)
                                                                     : (kPortCapRead | kPortCapSubsRead);
    return (port.caps & needed) == needed;
}

} // namespace qm::midi
