// Listing the sequencer's ports by direction, cached for the settings window.
#include "midi/midi_port_lists.hpp"

namespace qm::midi {

namespace {

// Port choices are read by opening a short-lived sequencer client, filtering its listing by
// direction and turning each match into a display name. The two public list functions wrap this in
// the device cache, under a separate key for each direction.
std::optional<std::vector<std::string>> read_ports(MidiPortAccess& access, MidiDirection direction)
{
    auto client = access.open_client(kMidiListClientName);
    if (!client) {
        return std::nullopt;
    }
    return port_names((*client)->ports(), direction);
}

} // namespace

// A port with the capabilities of both directions appears in both lists. No match gives an empty
// vector, which differs from the nullopt of a client that could not be opened.
std::vector<std::string> port_names(const std::vector<MidiPortInfo>& ports, MidiDirection direction)
{
    std::vector<std::string> names;
    for (const auto& port : ports) {
        if (port_allows(port, direction)) {
            names.push_back(midi_port_display_name(port));
        }
    }
    return names;
}

std::optional<std::vector<std::string>> list_midi_ports(MidiPortAccess& access, devices::DeviceCache& cache)
{
    return cache.list(devices::DeviceList::kMidiInputPorts,
                      [&] { return read_ports(access, MidiDirection::kInput); });
}

std::optional<std::vector<std::string>> list_midi_output_ports(MidiPortAccess& access,
                                                               devices::DeviceCache& cache)
{
    return cache.list(devices::DeviceList::kMidiOutputPorts,
                      [&] { return read_ports(access, MidiDirection::kOutput); });
}

} // namespace qm::midi
