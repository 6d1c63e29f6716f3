// The MIDI output's wire bytes: notes, control changes, quarter frames, the clock interval and tempo.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "messages/midi_out_message.hpp"

namespace qm::midi {

inline constexpr std::uint8_t kTimingClock = 0xF8;
inline constexpr std::uint8_t kQuarterFrame = 0xF1;
inline constexpr double kMinTempo = 20.0;
inline constexpr double kMaxTempo = 999.0;

std::array<std::uint8_t, 3> note_on_bytes(const midi_out::NoteOn& m);
std::array<std::uint8_t, 3> note_off_bytes(const midi_out::NoteOff& m);
std::array<std::uint8_t, 3> control_change_bytes(const midi_out::ControlChange& m);

// 24 → 0, 25 → 1, anything else → 3 (30 non-drop). 29.97 (rate 29) is labelled non-drop with 30
// frames to the second, as the LTC is, so it carries 3: the drop-frame code 2 would make a receiver
// read the labels as drop-frame and drift from the LTC of the same deck.
std::uint8_t timecode_rate_code(std::uint8_t rate);
// The data bytes of quarter frames 0 to 7, each sent after 0xF1.
std::array<std::uint8_t, 8> quarter_frame_data(const midi_out::Timecode& m);

// Time between clock ticks at 24 per quarter note, to the nearest nanosecond.
std::chrono::nanoseconds clock_interval(double bpm);
// Whether `bpm` replaces `current`: finite, 20 to 999, and not equal to it.
bool accepts_tempo(double current, double bpm);

} // namespace qm::midi
