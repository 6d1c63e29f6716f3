// The LTC status log: its lines on a stepped clock, the "ltc-log" thread's wakes and its stop, and the
// wake word it sleeps on.
#include "audio/ltc_status_log.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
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
        {2500, {1, 2550, 2551, 1.0, 1}, {}, {}}, // progress counts from the tick that saw the start
        {2750,
         {1, 2556, 2557, 1.0, 1},
         {},
         {"LTC A: sending 00:01:42:06: +50 frames in 2.0s, source +51 (source 00:01:42:07, rate 1.000)"}},
        {2900,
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
        {7700, {1, 4112, 4113, 1.0, 4}, {}, {}},
        {7950,
         {1, 4117, 4118, 1.0, 4},
         {},
         {"LTC A: sending 00:02:44:17: +56 frames in 2.2s, source +56 (source 00:02:44:18, rate 1.000)"}},
        {8000,
         {0, 4120, 4120, 1.0, 4},
         {1, 50, 51, 1.0, 1},
         {"LTC A: sending -> off at 00:02:44:20 (source 00:02:44:20, rate 1.000)",
          "LTC B: off -> sending at 00:00:02:00 (source 00:00:02:01, rate 1.000)",
          "LTC B: locked onto source 1 time(s) (now 00:00:02:00, source 00:00:02:01)"}},
        {8250, {0, 4120, 4120, 1.0, 5}, {1, 56, 57, 1.0, 1}, {}}, // no re-lock line while off
        {9700, {0, 4120, 4120, 1.0, 5}, {1, 92, 93, 1.0, 1}, {}},
        {10000,
         {0, 4120, 4120, 1.0, 5},
         {1, 100, 101, 1.0, 1},
         {"LTC B: sending 00:00:04:00: +50 frames in 2.0s, source +50 (source 00:00:04:01, rate 1.000)"}},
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

// Time that moves only when the test moves it. A sleep ends when its word moves on (the test pokes the
// clock after ringing), when the test's time reaches its deadline, or once the clock is opened; it
// counts the sleeps begun and ended.
class ScriptedClock final : public LtcLogClock
{
  public:
    explicit ScriptedClock(time_point start) : now_(start) {}

    time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void wait_until(const WakeWord& word, std::uint32_t seen, time_point deadline) override
    {
        std::unique_lock lock(mutex_);
        ++sleeps_;
        deadline_ = deadline;
        asleep_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || word.value() != seen || now_ >= deadline; });
        asleep_ = false;
        ++wakes_;
    }

    void set(time_point t)
    {
        std::lock_guard lock(mutex_);
        now_ = t;
        changed_.notify_all();
    }
    void poke()
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    // Waits (at most 5 s) until the logger sleeps for the `count`th time.
    bool wait_asleep(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return sleeps_ >= count && asleep_; });
    }
    time_point deadline() const
    {
        std::lock_guard lock(mutex_);
        return deadline_;
    }
    int wakes() const
    {
        std::lock_guard lock(mutex_);
        return wakes_;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_;
    time_point deadline_{};
    int sleeps_ = 0;
    int wakes_ = 0;
    bool asleep_ = false;
    bool open_ = false;
};

// The logger thread on a scripted clock, and the lines it logs since the last look.
struct LoggerRig
{
    test::LogCapture capture{{log::logger("audio")}};
    const TimePoint start = TimePoint{} + 1000s;
    std::shared_ptr<AudioSharedState> shared = std::make_shared<AudioSharedState>();
    std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>(start);
    std::thread thread = spawn_ltc_status_logger(shared, 25, clock);
    std::size_t seen = 0;

    ~LoggerRig()
    {
        // Lets a logger that failed to stop end, so a failing test still finishes.
        stop_ltc_status_logger(*shared);
        clock->open();
        thread.join();
    }
    TimePoint at(std::chrono::milliseconds ms) const { return start + ms; }
    // What the mixer does after a frame that changed the status.
    void ring()
    {
        shared->ltc_status_changes.ring();
        clock->poke();
    }
    std::vector<std::string> new_lines()
    {
        const auto all = capture.lines();
        std::vector<std::string> got;
        for (std::size_t i = seen; i < all.size(); ++i) {
            got.push_back(all[i].substr(all[i].find(' ') + 1));
        }
        seen = all.size();
        return got;
    }
};

TEST(LtcStatusLogThread, WakesOnlyForChangesAndDueProgressLines)
{
    LoggerRig rig;
    ASSERT_TRUE(rig.clock->wait_asleep(1));
    std::array<char, 16> name{};
    pthread_getname_np(rig.thread.native_handle(), name.data(), name.size());
    EXPECT_STREQ(name.data(), "ltc-log");

    // Nothing sends: the sleep has no deadline, so an hour passes without a wake.
    EXPECT_EQ(rig.clock->deadline(), TimePoint::max());
    rig.clock->set(rig.at(3'600'000ms));
    ASSERT_TRUE(rig.clock->wait_asleep(1));
    EXPECT_EQ(rig.clock->wakes(), 0);
    EXPECT_TRUE(rig.new_lines().empty());

    // A state change with a re-lock: logged at once, on one wake.
    store(rig.shared->ltc_a, {2, 2500, 2500, 0.0, 1});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(2));
    EXPECT_EQ(rig.clock->wakes(), 1);
    EXPECT_EQ(rig.new_lines(),
              (std::vector<std::string>{
                  "LTC A: off -> stopped (silent) at 00:01:40:00 (source 00:01:40:00, rate 0.000)",
                  "LTC A: locked onto source 1 time(s) (now 00:01:40:00, source 00:01:40:00)"}));
    EXPECT_EQ(rig.clock->deadline(), TimePoint::max()) << "stopped: no progress line is due";

    // Sending: the next sleep ends at the progress line 2 s later, however the frames move meanwhile.
    rig.clock->set(rig.at(3'601'000ms));
    store(rig.shared->ltc_a, {1, 2506, 2506, 1.0, 1});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(3));
    EXPECT_EQ(rig.new_lines(), (std::vector<std::string>{"LTC A: stopped (silent) -> sending at 00:01:40:06 "
                                                         "(source 00:01:40:06, rate 1.000)"}));
    EXPECT_EQ(rig.clock->deadline(), rig.at(3'603'000ms));
    store(rig.shared->ltc_a, {1, 2530, 2531, 1.0, 1});
    rig.clock->set(rig.at(3'602'500ms));
    ASSERT_TRUE(rig.clock->wait_asleep(3));
    EXPECT_EQ(rig.clock->wakes(), 2);
    store(rig.shared->ltc_a, {1, 2556, 2557, 1.0, 1});
    rig.clock->set(rig.at(3'603'000ms));
    ASSERT_TRUE(rig.clock->wait_asleep(4));
    EXPECT_EQ(rig.clock->wakes(), 3);
    EXPECT_EQ(rig.new_lines(), (std::vector<std::string>{"LTC A: sending 00:01:42:06: +50 frames in 2.0s, "
                                                         "source +51 (source 00:01:42:07, rate 1.000)"}));
    EXPECT_EQ(rig.clock->deadline(), rig.at(3'605'000ms));
}

// Changes within one period of the last look make one look at its end: two re-locks then read as one
// line counting both, and a stop and restart in that time as the re-lock alone.
TEST(LtcStatusLogThread, ChangesCloseTogetherMakeOneSetOfLines)
{
    LoggerRig rig;
    ASSERT_TRUE(rig.clock->wait_asleep(1));
    rig.clock->set(rig.at(10'000ms));
    store(rig.shared->ltc_a, {1, 250, 250, 1.0, 1});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(2));
    EXPECT_EQ(rig.new_lines().size(), 2u) << "off -> sending, locked once";

    rig.clock->set(rig.at(10'100ms));
    store(rig.shared->ltc_a, {1, 1750, 1750, 1.0, 2});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(3));
    EXPECT_EQ(rig.clock->deadline(), rig.at(10'250ms)) << "held until a period after the last look";
    store(rig.shared->ltc_a, {2, 1752, 1750, 1.0, 2});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(4));
    store(rig.shared->ltc_a, {1, 3250, 3250, 1.0, 3});
    rig.ring();
    ASSERT_TRUE(rig.clock->wait_asleep(5));
    EXPECT_TRUE(rig.new_lines().empty());
    rig.clock->set(rig.at(10'250ms));
    ASSERT_TRUE(rig.clock->wait_asleep(6));
    EXPECT_EQ(rig.new_lines(), (std::vector<std::string>{"LTC A: locked onto source 2 time(s) (now "
                                                         "00:02:10:00, source 00:02:10:00)"}));
}

// The owner's stop ends the thread without any time passing, whether it sleeps on the scripted clock or
// on the real one, and however long the shared state lives on.
TEST(LtcStatusLogThread, EndsAtTheOwnersStop)
{
    {
        auto shared = std::make_shared<AudioSharedState>();
        auto clock = std::make_shared<ScriptedClock>(TimePoint{});
        std::atomic<bool> ended{false};
        std::thread thread([&] {
            run_ltc_status_logger(shared, 25, *clock);
            ended = true;
        });
        ASSERT_TRUE(clock->wait_asleep(1));
        stop_ltc_status_logger(*shared);
        clock->poke();
        for (int i = 0; i < 500 && !ended; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(clock->wakes(), 1);
        clock->open();
        thread.join();
    }
    {
        test::LogCapture capture({log::logger("audio")});
        auto shared = std::make_shared<AudioSharedState>();
        std::atomic<bool> ended{false};
        std::thread thread([&] {
            SteadyLtcLogClock clock;
            run_ltc_status_logger(shared, 25, clock);
            ended = true;
        });
        store(shared->ltc_a, {2, 0, 0, 0.0, 0});
        shared->ltc_status_changes.ring();
        const std::string line = "info LTC A: off -> stopped (silent) at 00:00:00:00 (source 00:00:00:00, "
                                 "rate 0.000)";
        for (int i = 0; i < 500 && capture.count(line) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(capture.count(line), 1u);
        stop_ltc_status_logger(*shared);
        for (int i = 0; i < 500 && !ended; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(ended);
        if (!ended) {
            std::abort(); // a thread that never ends cannot be joined
        }
        thread.join();
    }
}

TEST(WakeWord, ARingEndsTheSleepAndADeadlineEndsItWithout)
{
    WakeWord word;
    const std::uint32_t seen = word.value();
    word.ring();
    word.wait(seen); // rung after the read: returns at once
    EXPECT_EQ(word.value(), seen + 1);

    const auto before = std::chrono::steady_clock::now();
    word.wait_until(word.value(), before + 20ms);
    EXPECT_GE(std::chrono::steady_clock::now(), before + 20ms);
    word.wait_until(word.value(), before - 1s); // a deadline past returns at once

    std::atomic<bool> woke{false};
    const std::uint32_t now = word.value();
    std::thread sleeper([&] {
        word.wait(now);
        woke = true;
    });
    word.ring();
    sleeper.join();
    EXPECT_TRUE(woke);
}

} // namespace
} // namespace qm::audio
