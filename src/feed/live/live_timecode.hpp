// Live timecode: fields of a time at a frame rate, the continuity memory and the frame-step rule.
#pragma once

#include <cstdint>
#include <optional>

namespace qm::feed {

struct TimecodeFields
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    friend bool operator==(const TimecodeFields&, const TimecodeFields&) = default;
};

// Frames per labelled second: 30 at 29.97 (non-drop labels), otherwise the rate itself; the
// program-wide rule of util/timecode.hpp.
std::int32_t live_label_base(double frame_rate);

// floor(t × rate) as a signed count, saturating; NaN gives 0.
std::int64_t total_frame_count(double seconds, double frame_rate);

// The fields of time t: the frame count floor(t × rate) split with the label base, so no field
// reaches its base and consecutive frames never skip a label. Negative and NaN times give zero;
// each field is held to 0 … 255.
TimecodeFields live_timecode_fields(double seconds, double frame_rate);

// The labelled frame before `fields`, borrowing from seconds, minutes and hours; none before zero.
std::optional<TimecodeFields> previous_frame(const TimecodeFields& fields, std::int32_t label_base);

// Whether Art-Net and MIDI timecode may follow: the live deck kept and its count moved 1 to 8.
// Thread-safe: no (the processing thread's own memory).
class TimecodeContinuity
{
  public:
    bool update(std::uint8_t live_deck, std::int64_t total);
    bool continuous() const { return continuous_; }

  private:
    std::uint8_t live_deck_ = 0;
    std::int64_t previous_total_ = -1;
    bool continuous_ = false;
};

// What one refresh sends for a move of the frames field from `last_frame` (−1: none yet) to
// `frame`: nothing, the current timecode and a leader packet, or the missed frame then the
// current one.
enum class FrameStepAction : std::uint8_t
{
    kNothing,
    kCurrentAndLeader,
    kMissedAndCurrent
};

std::int32_t frame_step(std::int32_t last_frame, std::int32_t frame, std::int32_t label_base);
FrameStepAction frame_step_action(std::int32_t step);

} // namespace qm::feed
