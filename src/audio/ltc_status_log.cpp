// The LTC status log's tick and its thread.
#include "audio/ltc_status_log.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include "audio/ltc_track.hpp"
#include "logging/log.hpp"

namespace qm::audio {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kProgressInterval = std::chrono::seconds(2);

std::string_view state_text(std::uint8_t state)
{
    switch (state) {
    case kLtcSending:
        return "sending";
    case kLtcStopped:
        return "stopped (silent)";
    default:
        return "off";
    }
}

// Wrapping difference: the status words are never near the ends of the range in practice, and a
// wrapped figure in a log line beats undefined behaviour.
std::int64_t frames_between(std::int64_t to, std::int64_t from)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
}

} // namespace

std::string ltc_frame_text(std::int64_t frame, std::uint64_t frame_rate)
{
    const feed::TimecodeFields t = ltc_timecode_of_frame(frame, frame_rate);
    return fmt::format("{:02}:{:02}:{:02}:{:02}", t.hours, t.minutes, t.seconds, t.frames);
}

LtcStatusLog::LtcStatusLog(std::uint64_t frame_rate, time_point start)
    : frame_rate_(frame_rate), a_{.report_time = start}, b_{.report_time = start}
{
}

void LtcStatusLog::tick(const AudioSharedState& shared, time_point now)
{
    tick_output("A", shared.ltc_a, a_, now);
    tick_output("B", shared.ltc_b, b_, now);
}

void LtcStatusLog::tick_output(std::string_view name, const LtcStatus& status, Reported& reported,
                               time_point now)
{
    const std::uint8_t state = status.state.load(kRelaxed);
    const std::int64_t last = status.last_frame.load(kRelaxed);
    const std::int64_t target = status.target_frame.load(kRelaxed);
    const double speed = status.speed.load(kRelaxed);
    const std::uint32_t jumps = status.jump_count.load(kRelaxed);
    const auto log = qm::log::logger("audio");

    if (state != reported.state) {
        log->info("LTC {}: {} -> {} at {} (source {}, rate {:.3f})", name, state_text(reported.state),
                  state_text(state), ltc_frame_text(last, frame_rate_), ltc_frame_text(target, frame_rate_),
                  speed);
    }
    if (state != kLtcOff && jumps != reported.jump_count) {
        log->info("LTC {}: locked onto source {} time(s) (now {}, source {})", name,
                  static_cast<std::int32_t>(jumps - reported.jump_count), ltc_frame_text(last, frame_rate_),
                  ltc_frame_text(target, frame_rate_));
    }
    if (state == kLtcSending && reported.state != kLtcSending) {
        // Started sending: progress counts from the look that saw the start, however long ago the
        // look before it was.
        reported.last_frame = last;
        reported.target_frame = target;
        reported.report_time = now;
    } else if (state == kLtcSending) {
        const auto elapsed = now - reported.report_time;
        if (elapsed >= kProgressInterval) {
            log->info("LTC {}: sending {}: +{} frames in {:.1f}s, source +{} (source {}, rate {:.3f})", name,
                      ltc_frame_text(last, frame_rate_), frames_between(last, reported.last_frame),
                      std::chrono::duration<double>(elapsed).count(),
                      frames_between(target, reported.target_frame), ltc_frame_text(target, frame_rate_),
                      speed);
            reported.last_frame = last;
            reported.target_frame = target;
            reported.report_time = now;
        }
    } else {
        reported.last_frame = last;
        reported.target_frame = target;
        reported.report_time = now;
    }
    reported.state = state;
    reported.jump_count = jumps;
}

LtcStatusLog::time_point LtcStatusLog::next_progress() const
{
    time_point due = time_point::max();
    for (const Reported* reported : {&a_, &b_}) {
        if (reported->state == kLtcSending) {
            due = std::min(due, reported->report_time + kProgressInterval);
        }
    }
    return due;
}

void run_ltc_status_logger(std::shared_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                           LtcLogClock& clock)
{
    const WakeWord& changes = shared->ltc_status_changes;
    const auto stopping = [&] { return shared->ltc_log_stop.load(); };
    LtcStatusLog log(frame_rate, clock.now());
    for (;;) {
        // Read before the status, so a change after the tick read it ends the sleep below at once.
        std::uint32_t seen = changes.value();
        if (stopping()) {
            return;
        }
        const auto ticked = clock.now();
        log.tick(*shared, ticked);
        clock.wait_until(changes, seen, log.next_progress());
        // Woken by a change: let the changes of the next moments join it, up to one period after the
        // last tick (a progress line due meanwhile waits as long).
        const auto settle = ticked + kLtcLogPeriod;
        while (!stopping() && clock.now() < settle) {
            seen = changes.value();
            if (stopping()) {
                return;
            }
            clock.wait_until(changes, seen, settle);
        }
    }
}

std::thread spawn_ltc_status_logger(std::shared_ptr<const AudioSharedState> shared, std::uint64_t frame_rate,
                                    std::shared_ptr<LtcLogClock> clock)
{
    return std::thread([shared = std::move(shared), frame_rate, clock = std::move(clock)] {
        // Named so that per-thread tools (top -H, perf, crash reports) tell it apart.
        pthread_setname_np(pthread_self(), "ltc-log");
        run_ltc_status_logger(shared, frame_rate, *clock);
    });
}

void stop_ltc_status_logger(AudioSharedState& shared)
{
    shared.ltc_log_stop.store(true);
    shared.ltc_status_changes.ring();
}

} // namespace qm::audio
