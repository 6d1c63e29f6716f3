// The LTC status log: its lines on a stepped clock, and the "ltc-log" thread's life.
#include "audio/ltc_status_log.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.hpp"
#include "support/log_capture.hpp"

namespace qm::audio {
namespace {

using namespace std::chrono_literals;
using TimePoint = LtcStatusLog::time_point;

TEST(LtcFrameText, Table)
{
    struct Case
    {
        std::int64_t frame;
        std::uint64_t rate;
        const char* text;
    };
    const Case cases[] = {
        {90'000, 25, "01:00:00:00"},    {-5, 25, "00:00:00:00"},        {2'250'000, 25, "01:00:00:00"},
        {2'591'999, 30, "23:59:59:29"}, {2'592'000, 30, "00:00:00:00"}, {1'799, 30, "00:00:59:29"},
        {47, 24, "00:00:01:23"},        {5, 1, "00:00:05:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ltc_frame_text(c.frame, c.rate), c.text) << c.frame << " at " << c.rate;
    }
}

struct Words
{
    std::uint8_t state = 0;
    std::int64_t last = 0;
    std::int64_t target = 0;
    double speed = 0.0;
    std::uint32_t jumps = 0;
};

void store(LtcStatus& status, const Words& w)
{
    status.state = w.state;
    status.last_frame = w.last;
    status.target_frame = w.target;
    status.speed = w.speed;
    status.jump_count = w.jumps;
}

struct Tick
{
    int ms;
    Words a;
    Words b;
    std::vector<std::string> lines;
};

TEST(LtcStatusLog, LinesOfOneShowOnASteppedClock)
{
    const Tick ticks[] = {
        {250, {}, {}, {}},
        {500,
         {2, 2500, 2500, 0.0, 1},
         {},
         {"LTC A: off -> stopped (silent) at 00:01:40:00 (source 00:01:40:00, rate 0.000)",
          "LTC A: locked onto source 1 time(s) (now 00:01:40:00, source 00:01:40:00)"}},
        {750,
         {1, 2506, 2506, 1.0, 1},
         {},
         {"LTC A: stopped (silent) -> sending at 00:01:40:06 (source 00:01:40:06, rate 1.000)"}},
        {2250, {1, 2544, 2545, 1.0, 1}, {}, {}}, // 1.75 s of sending: no progress yet
        {2500,
         {1, 2550, 2551, 1.0, 1},
         {},
         {"LTC A: sending 00:01:42:00: +50 frames in 2.0s, source +51 (source 00:01:42:01, rate 1.000)"}},
        {2750,
         {1, 4056, 4056, 1.0, 3},
         {},
         {"LTC A: locked onto source 2 time(s) (now 00:02:42:06, source 00:02:42:06)"}},
        {3000,
         {2, 4060, 4058, 1.0, 3},
         {},
         {"LTC A: sending -> stopped (silent) at 00:02:42:10 (source 00:02:42:08, rate 1.000)"}},
        {5500, {2, 4058, 4058, 1.0, 3}, {}, {}}, // no progress while stopped
        {5750,
         {1, 4061, 4062, 1.25, 3},
         {},
         {"LTC A: stopped (silent) -> sending at 00:02:42:11 (source 00:02:42:12, rate 1.250)"}},
        // Stopped and restarted between two ticks: only the re-lock shows.
        {6000,
         {1, 4070, 4070, 1.25, 4},
         {},
         {"LTC A: locked onto source 1 time(s) (now 00:02:42:20, source 00:02:42:20)"}},
        {7700,
         {1, 4117, 4118, 1.0, 4},
         {},
         {"LTC A: sending 00:02:44:17: +59 frames in 2.2s, source +60 (source 00:02:44:18, rate 1.000)"}},
        {8000,
         {0, 4120, 4120, 1.0, 4},
         {1, 50, 51, 1.0, 1},
         {"LTC A: sending -> off at 00:02:44:20 (source 00:02:44:20, rate 1.000)",
          "LTC B: off -> sending at 00:00:02:00 (source 00:00:02:01, rate 1.000)",
          "LTC B: locked onto source 1 time(s) (now 00:00:02:00, source 00:00:02:01)"}},
        {8250, {0, 4120, 4120, 1.0, 5}, {1, 56, 57, 1.0, 1}, {}}, // no re-lock line while off
        {9700,
         {0, 4120, 4120, 1.0, 5},
         {1, 92, 93, 1.0, 1},
         {"LTC B: sending 00:00:03:17: +92 frames in 2.0s, source +93 (source 00:00:03:18, rate 1.000)"}},
    };
    test::LogCapture capture({log::logger("audio")});
    AudioSharedState shared;
    const TimePoint start{};
    LtcStatusLog log(25, start);
    std::size_t seen = 0;
    for (const auto& tick : ticks) {
        SCOPED_TRACE(testing::Message() << "tick at " << tick.ms << " ms");
        store(shared.ltc_a, tick.a);
        store(shared.ltc_b, tick.b);
        log.tick(shared, start + std::chrono::milliseconds(tick.ms));
        const auto all = capture.lines();
        std::vector<std::string> got;
        for (std::size_t i = seen; i < all.size(); ++i) {
            ASSERT_EQ(all[i].rfind("info ", 0), 0u) << all[i];
            got.push_back(all[i].substr(5));
        }
        seen = all.size();
        EXPECT_EQ(got, tick.lines);
    }
}

TEST(LtcStatusLog, ClockGoingBackwardsLogsNoProgressAndUnknownStatesReadOff)
{
    test::LogCapture capture({log::logger("audio")});
    AudioSharedState shared;
    const TimePoint start = TimePoint{} + 10s;
    LtcStatusLog log(30, start);
    store(shared.ltc_a, {1, 100, 100, 1.0, 0});
    log.tick(shared, start - 5s);
    store(shared.ltc_b, {7, -3, -4, 1.0, 0});
    log.tick(shared, start - 4s);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "info LTC A: off -> sending at 00:00:03:10 (source 00:00:03:10, rate 1.000)",
                  "info LTC B: off -> off at 00:00:00:00 (source 00:00:00:00, rate 1.000)",
              }));
}

// Time that moves only when the test lets the logger's sleep end.
class SteppedClock final : public LtcLogClock
{
  public:
    time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return granted_ >= entered_ || open_; });
        now_ += duration;
    }

    // Ends `count` more sleeps.
    void grant(int count)
    {
        std::lock_guard lock(mutex_);
        granted_ += count;
        changed_.notify_all();
    }

    // Waits (at most 5 s) until the logger has entered `count` sleeps in all.
    bool wait_entered(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return entered_ >= count; });
    }

    int entered() const
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

    // Lets every sleep end at once, so a logger that should have stopped can still be joined.
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{};
    int entered_ = 0;
    int granted_ = 0;
    bool open_ = false;
};

TEST(LtcStatusLogThread, NamedLtcLogAndEndsWithinATickOfTheStatesRelease)
{
    test::LogCapture capture({log::logger("audio")});
    auto shared = std::make_shared<AudioSharedState>();
    auto clock = std::make_shared<SteppedClock>();
    std::thread thread = spawn_ltc_status_logger(shared, 25, clock);
    ASSERT_TRUE(clock->wait_entered(1));

    std::array<char, 16> name{};
    pthread_getname_np(thread.native_handle(), name.data(), name.size());
    EXPECT_STREQ(name.data(), "ltc-log");

    shared->ltc_a.state = kLtcStopped;
    clock->grant(1);
    ASSERT_TRUE(clock->wait_entered(2));
    EXPECT_EQ(
        capture.count("info LTC A: off -> stopped (silent) at 00:00:00:00 (source 00:00:00:00, rate 0.000)"),
        1u);

    shared.reset(); // the logger held the state only during its tick
    clock->grant(1);
    // Gone after that one sleep: the clock's last owner besides the test is the thread's own copy.
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = clock.use_count() == 1;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(clock->entered(), 2);
    clock->open();
    thread.join();
}

} // namespace
} // namespace qm::audio
