// Link's beat and time arithmetic: every float becomes an integer through to64(nearest(...)), so that
// infinities and NaN from a zero tempo or slope flow on as saturated values instead of undefined casts.
#include "net/link/node/timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qm::link {

namespace {

std::int64_t us(TimeSpan span)
{
    return span.us();
}

// Whole seconds rounded down and the nanoseconds above them, as two's-complement Int128 parts.
std::string seconds_and_nanos(TimeSpan span)
{
    const Int128 ns = span.ns();
    Int128 secs = ns / 1'000'000'000;
    Int128 nanos = ns % 1'000'000'000;
    // Integer division truncates toward zero, so a negative remainder borrows one second: -1.5 s
    // first gives -1 and -500,000,000, then -2 and 500,000,000.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        secs -= 1;
    }
    // Spans on Link's paths fit 64-bit seconds by far; a wider one prints its saturated seconds.
    const auto secs64 =
        secs > Int128{std::numeric_limits<std::int64_t>::max()}   ? std::numeric_limits<std::int64_t>::max()
        : secs < Int128{std::numeric_limits<std::int64_t>::min()} ? std::numeric_limits<std::int64_t>::min()
                                                                  : static_cast<std::int64_t>(secs);
    return fmt::format("secs: {}, nanos: {}", secs64, static_cast<std::int64_t>(nanos));
}

} // namespace

double nearest(double x)
{
    // std::round rounds halves away from zero and is exact (no x + 0.5 step that turns
    // 0.49999999999999994 into 1); infinities and NaN pass unchanged.
    return std::round(x);
}

std::int64_t to64(double x)
{
    // 2^63 is exact as a double while the largest int64 is not, hence `>=` in the upper test. NaN
    // and out-of-range values must be caught before the cast, which is undefined for them.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= kTwo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (x <= -kTwo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(x);
}

std::int64_t micros_per_beat(Tempo tempo)
{
    // The beat length is rounded to whole microseconds, and the conversions below use that rounded
    // length: 70 bpm gives 857,143, not 857,142.857. A NaN tempo gives 0.
    return to64(nearest(60'000'000.0 / tempo.value));
}

Timeline clamp_tempo(Timeline timeline)
{
    // max first, then min, so that a NaN tempo stays NaN (std::max/min return their first argument when
    // the comparison is false).
    double value = timeline.tempo.value;
    if (!std::isnan(value)) {
        value = std::min(999.0, std::max(20.0, value));
    }
    timeline.tempo.value = value;
    return timeline;
}

Beats to_beats(const Timeline& timeline, TimeSpan time)
{
    // At 120 bpm, 250,000 us past the origin is 250,000 / 500,000 of a beat, so 500,000
    // micro-beats are added; earlier times subtract. The division is done in doubles, so a beat
    // length of 0 gives infinity or NaN for `to64` to absorb instead of an integer division by
    // zero.
    const std::int64_t d = us(time - timeline.time_origin);
    const std::int64_t m = micros_per_beat(timeline.tempo);
    const double beats = static_cast<double>(d) / static_cast<double>(m) * 1'000'000.0;
    return timeline.beat_origin + Beats{to64(nearest(beats))};
}

TimeSpan from_beats(const Timeline& timeline, Beats beats)
{
    // Rounding to whole microseconds loses fine beats. At 240 bpm one micro-beat lasts 0.25 us,
    // which rounds to 0, and `to_beats` reads that time back as the origin's beat.
    const std::int64_t m = micros_per_beat(timeline.tempo);
    const double delta =
        static_cast<double>((beats - timeline.beat_origin).value) / 1'000'000.0 * static_cast<double>(m);
    return timeline.time_origin + TimeSpan::from_us(to64(nearest(delta)));
}

TimeSpan host_to_ghost(const GhostXForm& xform, TimeSpan host)
{
    // Only the scaled host time is rounded; the intercept is added exactly. With slope 1 and
    // intercept 500 us, host 1,000 us becomes ghost 1,500 us.
    return xform.intercept + TimeSpan::from_us(to64(nearest(xform.slope * static_cast<double>(us(host)))));
}

TimeSpan ghost_to_host(const GhostXForm& xform, TimeSpan ghost)
{
    // The intercept comes off before the division, undoing `host_to_ghost` in reverse order. With
    // a slope of 0, a ghost time equal to the intercept gives 0 and others saturate.
    return TimeSpan::from_us(to64(nearest(static_cast<double>(us(ghost - xform.intercept)) / xform.slope)));
}

Timeline shift_client_timeline(Timeline timeline, Beats shift)
{
    // Both terms on the unshifted timeline, so that the rounding of each enters the difference.
    const TimeSpan delta = from_beats(timeline, shift) - from_beats(timeline, Beats{0});
    // An earlier origin raises the beat read at a given time. At 120 bpm a shift of 1,000,000
    // moves the origin back 500,000 us, so the time that read beat 0 now reads beat 1.
    timeline.time_origin = timeline.time_origin - delta;
    return timeline;
}

Timeline update_client_timeline_from_session(const Timeline& client, const Timeline& session, TimeSpan now,
                                             const GhostXForm& xform)
{
    // The client's beat at `now` is the anchor: `continued` passes through it at the session's
    // tempo, so the application's beat does not jump when the tempo changes.
    const Beats at_now = to_beats(client, now);
    const Timeline continued{session.tempo, at_now, now};
    const TimeSpan host_of_session_zero = ghost_to_host(xform, from_beats(session, Beats{0}));
    // The origin moves to the host time of the session's beat 0, with the beat `continued` has
    // there. Take a client at 120 bpm with beat 0 at time 0, `now` at 1,000,000 us, and a session
    // at 60 bpm whose beat 0 falls at host 0: the anchor is beat 2, the new beat origin is 1 at
    // time 0, and `now` still reads beat 2.
    return Timeline{session.tempo, to_beats(continued, host_of_session_zero), host_of_session_zero};
}

ClientStartStopState to_client_start_stop_state(const StartStopState& state, const Timeline& session,
                                                const GhostXForm& xform)
{
    // The beat needs two steps, session timeline to ghost time and then to host time; the
    // timestamp is already ghost time and needs only the transform.
    return ClientStartStopState{state.is_playing, ghost_to_host(xform, from_beats(session, state.beats)),
                                ghost_to_host(xform, state.timestamp)};
}

StartStopState to_session_start_stop_state(const ClientStartStopState& state, const Timeline& session,
                                           const GhostXForm& xform)
{
    // The steps run the other way here: host time must become ghost time before the session
    // timeline can give its beat. Rounding in each step means a round trip may not restore the
    // exact beat.
    return StartStopState{state.is_playing, to_beats(session, host_to_ghost(xform, state.time)),
                          host_to_ghost(xform, state.timestamp)};
}

std::string debug_string(TimeSpan span)
{
    // Doubled braces print as single ones. A span of -1.5 s reads "TimeSpan { secs: -2, nanos:
    // 500000000 }", so the nanoseconds are added to the seconds even when those are negative.
    return fmt::format("TimeSpan {{ {} }}", seconds_and_nanos(span));
}

std::string debug_string(Beats beats)
{
    // Prints the raw micro-beat count, so one beat shows as 1000000.
    return fmt::format("Beats {{ value: {} }}", beats.value);
}

std::string debug_string(Tempo tempo)
{
    return fmt::format("Tempo {{ value: {} }}", tempo.value);
}

std::string debug_string(const Timeline& timeline)
{
    return fmt::format("Timeline {{ tempo: {}, beat_origin: {}, time_origin: {} }}",
                       debug_string(timeline.tempo), debug_string(timeline.beat_origin),
                       debug_string(timeline.time_origin));
}

std::string debug_string(const HostTime& time)
{
    return fmt::format("HostTime {{ time: {} }}", debug_string(time.time));
}

std::string debug_string(const GhostTime& time)
{
    return fmt::format("GhostTime {{ time: {} }}", debug_string(time.time));
}

std::string debug_string(const PrevGhostTime& time)
{
    return fmt::format("PrevGhostTime {{ time: {} }}", debug_string(time.time));
}

std::string debug_string(const StartStopState& state)
{
    return fmt::format("StartStopState {{ is_playing: {}, beats: {}, timestamp: {} }}", state.is_playing,
                       debug_string(state.beats), debug_string(state.timestamp));
}

std::string debug_string(const ClientStartStopState& state)
{
    return fmt::format("ClientStartStopState {{ is_playing: {}, time: {}, timestamp: {} }}", state.is_playing,
                       debug_string(state.time), debug_string(state.timestamp));
}

std::string debug_string(const IncomingClientState& state)
{
    // An absent optional prints as "None" and a present one as its own debug form inside
    // "Some(...)", which keeps a missing change distinct from one holding default values.
    const std::string timeline =
        state.timeline ? fmt::format("Some({})", debug_string(*state.timeline)) : std::string("None");
    const std::string start_stop = state.start_stop_state
                                       ? fmt::format("Some({})", debug_string(*state.start_stop_state))
                                       : std::string("None");
    return fmt::format("IncomingClientState {{ timeline: {}, start_stop_state: {}, timeline_timestamp: {} }}",
                       timeline, start_stop, debug_string(state.timeline_timestamp));
}

} // namespace qm::link
