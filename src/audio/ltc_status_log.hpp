// The "ltc-log" thread: turns the mixer's LTC status into operator log lines every 250 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "audio/audio_shared_state.hpp"
#include "feed/processing/output_sinks.hpp"

namespace qm::audio {

inline constexpr std::chrono::milliseconds kLtcLogPeriod{250};

// Monotonic time and the thread's sleep, so tests step the log without real waits.
// Thread-safe: implementations must be.
class LtcLogClock : public feed::MonotonicClock
{
  public:
    // Returns once the whole time has passed.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SteadyLtcLogClock final : public LtcLogClock
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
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

    // Logs state changes, re-locks and (every 2 s or more of sending) progress of A, then B.
    void tick(const AudioSharedState& shared, time_point now);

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

// The thread body: every 250 ms one tick while the shared state still exists; it holds the state only
// during a tick and returns once the state is gone. `frame_rate` is the whole rate of the timecode
// texts (at least 1). Thread-safe: yes (run on its own thread).
void run_ltc_status_logger(std::weak_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                           LtcLogClock& clock);

// Starts run_ltc_status_logger on a thread named "ltc-log".
std::thread
spawn_ltc_status_logger(std::weak_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                        std::shared_ptr<LtcLogClock> clock = std::make_shared<SteadyLtcLogClock>());

} // namespace qm::audio
