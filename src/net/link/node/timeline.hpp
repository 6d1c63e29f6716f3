// Link's value types (time spans, beats, tempo, timelines, ghost transforms, start/stop states) and the
// arithmetic between beats, host time and ghost time. Pure values: no locks, no clocks, no failures.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qm::link {

__extension__ using Int128 = __int128;

// A signed span of time in nanoseconds, 128 bits wide, so that the sum or difference of any two spans that
// fit a signed 64-bit microsecond count is exact. Link's own values are whole microseconds; a received
// count of microseconds always fits.
class TimeSpan
{
  public:
    constexpr TimeSpan() = default;
    static constexpr TimeSpan from_ns(Int128 ns) { return TimeSpan(ns); }
    static constexpr TimeSpan from_us(std::int64_t us) { return TimeSpan(Int128{us} * 1000); }

    constexpr Int128 ns() const { return ns_; }
    // Whole microseconds, truncated toward zero and saturated at the signed 64-bit limits.
    constexpr std::int64_t us() const
    {
        const Int128 us = ns_ / 1000;
        if (us > Int128{std::numeric_limits<std::int64_t>::max()}) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (us < Int128{std::numeric_limits<std::int64_t>::min()}) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return static_cast<std::int64_t>(us);
    }
    // Whether the whole microseconds fit a signed 64-bit count (the wire's width).
    constexpr bool fits_us64() const
    {
        const Int128 us = ns_ / 1000;
        return us >= Int128{std::numeric_limits<std::int64_t>::min()} &&
               us <= Int128{std::numeric_limits<std::int64_t>::max()};
    }

    friend constexpr TimeSpan operator+(TimeSpan a, TimeSpan b) { return TimeSpan(a.ns_ + b.ns_); }
    friend constexpr TimeSpan operator-(TimeSpan a, TimeSpan b) { return TimeSpan(a.ns_ - b.ns_); }
    friend constexpr TimeSpan operator-(TimeSpan a) { return TimeSpan(-a.ns_); }
    friend constexpr bool operator==(TimeSpan a, TimeSpan b) = default;
    friend constexpr std::strong_ordering operator<=>(TimeSpan a, TimeSpan b) = default;

  private:
    constexpr explicit TimeSpan(Int128 ns) : ns_(ns) {}
    Int128 ns_ = 0;
};

// A 64-bit float rounded to the nearest integer, halves away from zero; infinities and NaN pass unchanged.
double nearest(double x);
// A 64-bit float as a signed 64-bit integer: truncated toward zero, saturated at the limits, NaN gives 0.
std::int64_t to64(double x);

// A signed count of micro-beats (1,000,000 a beat); sums and differences wrap at the 64-bit limits.
struct Beats
{
    std::int64_t value = 0;

    static Beats from_beats(double beats) { return Beats{to64(nearest(beats * 1'000'000.0))}; }
    double floating() const { return static_cast<double>(value) / 1'000'000.0; }

    friend Beats operator+(Beats a, Beats b)
    {
        return Beats{static_cast<std::int64_t>(static_cast<std::uint64_t>(a.value) +
                                               static_cast<std::uint64_t>(b.value))};
    }
    friend Beats operator-(Beats a, Beats b)
    {
        return Beats{static_cast<std::int64_t>(static_cast<std::uint64_t>(a.value) -
                                               static_cast<std::uint64_t>(b.value))};
    }
    friend bool operator==(Beats, Beats) = default;
    friend auto operator<=>(Beats, Beats) = default;
};

// Beats per minute.
struct Tempo
{
    double value = 0.0;
    friend bool operator==(Tempo, Tempo) = default;
};

// At `time_origin` the timeline reads `beat_origin`, and it advances at `tempo`. Equal when all three
// fields are (the tempo as a float: a NaN tempo never compares equal).
struct Timeline
{
    Tempo tempo;
    Beats beat_origin;
    TimeSpan time_origin;
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// ghost = intercept + slope × host.
struct GhostXForm
{
    double slope = 0.0;
    TimeSpan intercept;
    friend bool operator==(const GhostXForm&, const GhostXForm&) = default;
};

// A time value tagged with its scale, as the measurement messages carry it.
struct HostTime
{
    TimeSpan time;
    friend bool operator==(const HostTime&, const HostTime&) = default;
};
struct GhostTime
{
    TimeSpan time;
    friend bool operator==(const GhostTime&, const GhostTime&) = default;
};
struct PrevGhostTime
{
    TimeSpan time;
    friend bool operator==(const PrevGhostTime&, const PrevGhostTime&) = default;
};

// The session's play state: whether it plays, the beat at which that applies and the ghost time at which
// it was set. The default value stands for no start/stop information at all.
struct StartStopState
{
    bool is_playing = false;
    Beats beats;
    TimeSpan timestamp;
    friend bool operator==(const StartStopState&, const StartStopState&) = default;
};

// The same state in the application's host time.
struct ClientStartStopState
{
    bool is_playing = false;
    TimeSpan time;
    TimeSpan timestamp;
    friend bool operator==(const ClientStartStopState&, const ClientStartStopState&) = default;
};

// The application's change as the commit applies it, stamped with the host time of the commit.
struct IncomingClientState
{
    std::optional<Timeline> timeline;
    std::optional<ClientStartStopState> start_stop_state;
    TimeSpan timeline_timestamp;
    friend bool operator==(const IncomingClientState&, const IncomingClientState&) = default;
};

// The quantum every phase operation uses: 4 beats.
inline constexpr Beats kQuantum{4'000'000};

// to64(nearest(60,000,000 / tempo)): 120 bpm gives 500,000; 0 bpm the largest value.
std::int64_t micros_per_beat(Tempo tempo);
// The tempo limited to 20..999 bpm (lower bound first; NaN stays NaN).
Timeline clamp_tempo(Timeline timeline);
// The timeline's beat at `time`.
Beats to_beats(const Timeline& timeline, TimeSpan time);
// The time at which the timeline reaches `beats`; not an exact inverse of to_beats.
TimeSpan from_beats(const Timeline& timeline, Beats beats);
TimeSpan host_to_ghost(const GhostXForm& xform, TimeSpan host);
TimeSpan ghost_to_host(const GhostXForm& xform, TimeSpan ghost);

// The timeline whose beats at every time are shifted by `shift`.
Timeline shift_client_timeline(Timeline timeline, Beats shift);
// The client timeline continued at the session's tempo, its beat grid on the session's (session clamped).
Timeline update_client_timeline_from_session(const Timeline& client, const Timeline& session, TimeSpan now,
                                             const GhostXForm& xform);
ClientStartStopState to_client_start_stop_state(const StartStopState& state, const Timeline& session,
                                                const GhostXForm& xform);
StartStopState to_session_start_stop_state(const ClientStartStopState& state, const Timeline& session,
                                           const GhostXForm& xform);

// Debug forms for log lines: the type's name and its fields in order ("Beats { value: 500000 }"); a time
// span in whole seconds (rounded down) and nanoseconds; floats in their shortest form (120 as "120").
std::string debug_string(TimeSpan span);
std::string debug_string(Beats beats);
std::string debug_string(Tempo tempo);
std::string debug_string(const Timeline& timeline);
std::string debug_string(const HostTime& time);
std::string debug_string(const GhostTime& time);
std::string debug_string(const PrevGhostTime& time);
std::string debug_string(const StartStopState& state);
std::string debug_string(const ClientStartStopState& state);
std::string debug_string(const IncomingClientState& state);

} // namespace qm::link
