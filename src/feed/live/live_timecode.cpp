// Live timecode fields, continuity and the frame-step rule.
#include "feed/live/live_timecode.hpp"

#include <cmath>
#include <limits>

#include "util/timecode.hpp"

namespace qm::feed {

// Turns a time in seconds into hour, minute, second and frame labels, and judges how the count
// moves from one update to the next. live_timecode_fields splits the result of total_frame_count
// by live_label_base, and previous_frame needs that same base to step back correctly.
// TimecodeContinuity compares whole frame counts, while frame_step sees only the frames field;
// frame_step_action turns its step into what to send.
std::int32_t live_label_base(double frame_rate)
{
    const std::uint32_t base = qm::timecode_label_base(frame_rate);
    return base > 1000 ? 1000 : static_cast<std::int32_t>(base);
}

std::int64_t total_frame_count(double seconds, double frame_rate)
{
    const double x = std::floor(seconds * frame_rate);
    // NaN needs its own test because it fails both comparisons below, and casting it, or a value
    // outside the 64-bit range, to an integer is undefined.
    if (std::isnan(x))
        return 0;
    if (x >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

namespace {

std::uint8_t held_byte(std::int64_t v)
{
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return static_cast<std::uint8_t>(v);
}

} // namespace

TimecodeFields live_timecode_fields(double seconds, double frame_rate)
{
    const std::int64_t base = live_label_base(frame_rate);
    const std::int64_t count = total_frame_count(seconds, frame_rate);
    if (count <= 0)
        return {};
    TimecodeFields f;
    // Example at base 30: 3723.5 s is count 111705, which leaves 15 frames and 3723 whole seconds,
    // so 01:02:03:15.
    f.frames = held_byte(count % base);
    const std::int64_t whole_seconds = count / base;
    f.seconds = held_byte(whole_seconds % 60);
    f.minutes = held_byte((whole_seconds / 60) % 60);
    // Hours do not wrap at 24; they run on and stay at 255.
    f.hours = held_byte(whole_seconds / 3600);
    return f;
}

std::optional<TimecodeFields> previous_frame(const TimecodeFields& fields, std::int32_t label_base)
{
    TimecodeFields p = fields;
    if (p.frames > 0) {
        --p.frames;
        return p;
    }
    // An exhausted field takes its highest value before the next one lends: at base 30,
    // 01:00:00:00 becomes 00:59:59:29.
    p.frames = static_cast<std::uint8_t>(label_base > 0 ? label_base - 1 : 0);
    if (p.seconds > 0) {
        --p.seconds;
        return p;
    }
    p.seconds = 59;
    if (p.minutes > 0) {
        --p.minutes;
        return p;
    }
    p.minutes = 59;
    if (p.hours > 0) {
        --p.hours;
        return p;
    }
    return std::nullopt;
}

bool TimecodeContinuity::update(std::uint8_t live_deck, std::int64_t total)
{
    // A new deck only sets the starting count; continuity can begin with its next move. An
    // unchanged total on the same deck keeps the last answer.
    if (live_deck != live_deck_) {
        live_deck_ = live_deck;
        previous_total_ = total;
        continuous_ = false;
    } else if (total != previous_total_) {
        // Computed in unsigned arithmetic so a jump across the whole range cannot overflow.
        const auto delta = static_cast<std::uint64_t>(total) - static_cast<std::uint64_t>(previous_total_);
        // From 100, a total of 108 is continuous, 109 and 99 are not.
        continuous_ = delta >= 1 && delta <= 8 && total > previous_total_;
        previous_total_ = total;
    }
    return continuous_;
}

std::int32_t frame_step(std::int32_t last_frame, std::int32_t frame, std::int32_t label_base)
{
    if (last_frame < 0)
        return 1;
    if (last_frame == frame)
        return 0;
    if (last_frame < frame)
        return frame - last_frame;
    // The field wrapped: from 29 to 0 at base 30 gives 0 + 30 - 29 = 1. A step back looks the
    // same, so 10 to 9 gives 29.
    return frame + label_base - last_frame;
}

FrameStepAction frame_step_action(std::int32_t step)
{
    if (step <= 0)
        return FrameStepAction::kNothing;
    if (step == 2)
        return FrameStepAction::kMissedAndCurrent;
    // A step of 3 behaves like a longer jump: the current frame and a leader packet.
    return FrameStepAction::kCurrentAndLeader;
}

} // namespace qm::feed
