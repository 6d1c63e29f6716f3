// Timecode text ("HH:MM:SS:FF") of a time in seconds and its parser, with the shared frame-rate rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The frames-per-second base used to label frames: 24, 25 and 30 use themselves, 29.97 uses 30
// (non-drop counting: consecutive frames never skip a label). Never below 1.
std::uint32_t timecode_label_base(double rate);

// Whole frames of a time: seconds x rate rounded half away from zero, saturated to 0..4294967295
// (negative and NaN give 0).
std::uint32_t timecode_total_frames(double seconds, double rate);

// Hours, minutes, seconds and frames of the whole frames of a time, split at the label base.
// Thread-safe: yes.
std::array<std::uint32_t, 4> timecode_fields(double seconds, double rate);

// Four fields, each at least two digits, joined by colons; 100 hours gives "100:00:00:00".
// Thread-safe: yes.
std::string format_timecode_text(double seconds, double rate);

// Four colon-separated unsigned decimal fields (optional leading '+'), read back to seconds
// at the rate; none for anything else. Thread-safe: yes.
std::optional<double> parse_timecode_text(std::string_view text, double rate);

} // namespace qm
