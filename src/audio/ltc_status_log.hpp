// The "ltc-log" thread: turns the mixer's LTC status into operator log lines when it changes, and into a
// progress line every 2 s while an output sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "audio/audio_shared_state.hpp"
#include "feed/live/output_sinks.hpp"

namespace qm::audio {

// Changes closer together than this make one look at the status, so a burst of them logs as one set of
// lines (two jumps as "2 time(s)") and the log never reads the status more often than this.
inline constexpr std::chrono::milliseconds kLtcLogPeriod{250};

// Monotonic time and the thread's sleep, so tests step the log without real waits.
// Thread-safe: implementations must be.
class LtcLogClock : public feed::MonotonicClock
{
  public:
    // Sleeps while `word` reads `seen`, until `deadline` at the latest (time_point::max(): no limit);
    // may return early.
    virtual void wait_until(const WakeWord& word, std::uint32_t seen, time_point deadline) = 0;
};

class SteadyLtcLogClock final : public LtcLogClock
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(const WakeWord& word, std::uint32_t seen, time_point deadline) override
    {
        word.wait_until(seen, deadline);
    }
};

// "HH:MM:SS:FF" of an LTC frame number at a whole frame rate; negative frames print as zeros and
// hours wrap at 24. Thread-safe: yes.
std::string ltc_frame_text(std::int64_t frame, std::uint64_t frame_rate);

// What was last reported of both outputs; one tick compares the current status against it.
// Thread-safe: no (the "ltc-log" thread's own memory).
class LtcStatusLog
{
  public:
    using time_point = feed::MonotonicClock::time_point;

    LtcStatusLog(std::uint64_t frame_rate, time_point start);

    // Logs state changes, re-locks and (every 2 s or more of sending, counted from the tick that saw the
    // output start sending) progress of A, then B.
    void tick(const AudioSharedState& shared, time_point now);
    // When the next progress line is due: 2 s after the last report of an output that was sending at
    // the last tick; time_point::max() while neither sends.
    time_point next_progress() const;

  private:
    struct Reported
    {
        std::int64_t last_frame = 0;
        std::int64_t target_frame = 0;
        std::uint32_t jump_count = 0;
        std::uint8_t state = 0;
        time_point report_time;
    };
    void tick_output(std::string_view name, const LtcStatus& status, Reported& reported, time_point now);

    std::uint64_t frame_rate_;
    Reported a_;
    Reported b_;
};

// The thread body: a tick at the start, then one whenever the mixer rings `ltc_status_changes` (at
// most one per kLtcLogPeriod; changes in between wait for it) or a progress line falls due. Between
// ticks it sleeps. Returns once `ltc_log_stop` is raised and the word rung. `frame_rate` is the whole
// rate of the timecode texts (at least 1). Thread-safe: yes (run on its own thread).
void run_ltc_status_logger(std::shared_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                           LtcLogClock& clock);

// Starts run_ltc_status_logger on a thread named "ltc-log". Its owner ends it with
// stop_ltc_status_logger and joins it.
std::thread
spawn_ltc_status_logger(std::shared_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                        std::shared_ptr<LtcLogClock> clock = std::make_shared<SteadyLtcLogClock>());

// Raises the stop and wakes the thread. Thread-safe: yes.
void stop_ltc_status_logger(AudioSharedState& shared);

} // namespace qm::audio
