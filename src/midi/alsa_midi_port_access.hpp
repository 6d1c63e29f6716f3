// The MIDI port access on the ALSA sequencer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/midi_port_access.hpp"

namespace qm::midi {

// Clients on the sequencer named "default"; bytes go through ALSA's MIDI event coder with running
// status off; input is read by a poll-driven thread per input connection. ALSA's own error lines go to
// our log. Thread-safe: yes.
class AlsaMidiPortAccess final : public MidiPortAccess
{
  public:
    AlsaMidiPortAccess();
    Result<std::unique_ptr<MidiClient>> open_client(const std::string& client_name) override;
};

// One message encoded into a sequencer event and decoded back, as every sent and received message is;
// an error when the coder cannot make one event of it. Needs no sequencer. Thread-safe: yes.
Result<std::vector<std::uint8_t>> alsa_midi_round_trip(std::span<const std::uint8_t> message);

} // namespace qm::midi
