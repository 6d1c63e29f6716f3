// Encoding the output messages into MIDI bytes.
#include "midi/midi_bytes.hpp"

#include <cmath>
#include <limits>

namespace qm::midi {

// Packs output messages into MIDI bytes and works out clock timing, as pure functions with no
// shared state. Channels are masked to 4 bits and data to 7, so out-of-range input wraps and
// cannot spill into the status bits: channel 17 is sent as 1.
std::array<std::uint8_t, 3> note_on_bytes(const midi_out::NoteOn& m)
{
    return {static_cast<std::uint8_t>(0x90 + (m.channel & 0x0F)), static_cast<std::uint8_t>(m.note & 0x7F),
            static_cast<std::uint8_t>(m.velocity & 0x7F)};
}

std::array<std::uint8_t, 3> note_off_bytes(const midi_out::NoteOff& m)
{
    return {static_cast<std::uint8_t>(0x80 + (m.channel & 0x0F)), static_cast<std::uint8_t>(m.note & 0x7F),
            0x00};
}

std::array<std::uint8_t, 3> control_change_bytes(const midi_out::ControlChange& m)
{
    return {static_cast<std::uint8_t>(0xB0 + (m.channel & 0x0F)),
            static_cast<std::uint8_t>(m.controller & 0x7F), static_cast<std::uint8_t>(m.value & 0x7F)};
}

std::uint8_t timecode_rate_code(std::uint8_t rate)
{
    switch (rate) {
    case 24:
        return 0;
    case 25:
        return 1;
    default:
        return 3;
    }
}

// Each byte is the piece number in the high nibble and four data bits below. Hour 17 (0x11) at
// rate 25 gives 0x61 for piece 6, and (1 << 1) + 1 = 3, so 0x73, for piece 7.
std::array<std::uint8_t, 8> quarter_frame_data(const midi_out::Timecode& m)
{
    const auto b = [](int piece, int nibble) { return static_cast<std::uint8_t>((piece << 4) + nibble); };
    return {b(0, m.frames & 0x0F),  b(1, (m.frames >> 4) & 0x01),
            b(2, m.seconds & 0x0F), b(3, (m.seconds >> 4) & 0x03),
            b(4, m.minutes & 0x0F), b(5, (m.minutes >> 4) & 0x03),
            b(6, m.hours & 0x0F),   b(7, (timecode_rate_code(m.rate) << 1) + ((m.hours >> 4) & 0x01))};
}

// At 120 bpm: 60e9 / 2880 = 20833333 ns. `bpm` must be above zero.
std::chrono::nanoseconds clock_interval(double bpm)
{
    return std::chrono::nanoseconds(std::llround(60e9 / (bpm * 24.0)));
}

bool accepts_tempo(double current, double bpm)
{
    return std::isfinite(bpm) && bpm >= kMinTempo && bpm <= kMaxTempo &&
           std::abs(bpm - current) > std::numeric_limits<double>::epsilon();
}

} // namespace qm::midi
