// The busy guard of the timing threads: a streak of work past the limit drops the real-time priority,
// running out of work takes it back.
#include "util/timing_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::time_point g_now{};
Clock::time_point fake_now()
{
    return g_now;
}

int policy_here()
{
    int policy = -1;
    sched_param param{};
    (void)::pthread_getschedparam(::pthread_self(), &policy, &param);
    return policy;
}

TEST(TimingBusyGuard, AStreakPastTheLimitDropsThePriorityAndIdlingTakesItBack)
{
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive (the priority was refused)");
        std::thread([active] {
            g_now = Clock::time_point{} + 1h;
            const bool granted = active && !enter_timing_scheduling().has_value();
            TimingBusyGuard guard(active, 20ms, &fake_now);

            g_now += 20ms; // at the limit: still within it
            EXPECT_FALSE(guard.busy());
            guard.idle(); // a gap in the work starts a new streak
            g_now += 19ms;
            EXPECT_FALSE(guard.busy());
            g_now += 2ms;
            EXPECT_EQ(guard.busy(), active); // 21 ms without a gap
            EXPECT_EQ(guard.dropped(), active);
            EXPECT_FALSE(guard.busy()); // reported once per drop
            if (granted) {
                EXPECT_EQ(policy_here(), SCHED_OTHER);
            }
            guard.idle();
            EXPECT_FALSE(guard.dropped());
            if (granted) {
                EXPECT_EQ(policy_here(), SCHED_FIFO);
            }
            if (!active) {
                EXPECT_EQ(policy_here(), SCHED_OTHER); // an inactive guard never touches the policy
            }
            leave_timing_scheduling();
        }).join();
    }
}

} // namespace
} // namespace qm
