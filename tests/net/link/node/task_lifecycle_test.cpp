// Task lifecycles on a test io_context: acknowledgements, discarded input, starts and stops with a task
// inside its handling, and gated runs across a restart.
#include "net/link/node/task_lifecycle.hpp"

#include "io/clock.hpp"
#include "support/asio_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qm::link::LifecycleState;
using qm::link::Subscription;
using qm::link::TaskLifecycle;
using qm::test::settle;

namespace {

// The sender is taken by reference, so it must outlive this coroutine; in worker it lives in the
// frame that awaits the result. The message is copied into the coroutine's own frame.
asio::awaitable<void> forward(qm::io::QueueSender<int>& output, int message)
{
    const auto sent = co_await output.send(message);
    (void)sent;
}

// A gated task: takes each message while the lifecycle runs and forwards it, waiting for room.
asio::awaitable<void> worker(Subscription subscription, qm::io::QueueReceiver<int> input,
                             qm::io::QueueSender<int> output, std::vector<std::string>& events)
{
    for (;;) {
        // An empty result means that the input has closed or the lifecycle has gone, and it ends
        // the task. A stop does not give one: the task goes on waiting for the next start.
        auto got = co_await qm::link::gated_receive(subscription, input);
        if (!got) {
            events.push_back("ended");
            co_return;
        }
        // Copied out first because the hold is moved out of got in the next statement.
        const int message = got->message;
        // The hold goes with the handling, so a stop cannot return while a message is still being
        // worked on. The result is false when the stop cut the handling short.
        const bool done = co_await qm::link::handle_gated(subscription.watch(), std::move(got->hold),
                                                          forward(output, message));
        events.push_back((done ? "handled " : "abandoned ") + std::to_string(message));
    }
}

asio::awaitable<void> sleep_then_note(qm::io::ManualClock& clock, std::vector<std::string>& events,
                                      std::string note)
{
    // The note is written after the full sleep, so a run that was cut or refused leaves no trace
    // in events.
    co_await clock.sleep_for(1s);
    events.push_back(note);
}

struct LifecycleRig : ::testing::Test
{
    asio::io_context io;
    qm::io::ManualClock clock;
    TaskLifecycle lifecycle;
    std::vector<std::string> events;
    // Null until start_worker fills it in. It then holds the input's only sender, so replacing it
    // closes the input.
    qm::io::QueueSender<int> input_tx{nullptr};
    qm::io::QueueReceiver<int>* output_rx = nullptr;
    std::optional<qm::io::QueueReceiver<int>> output_keep;

    // One subscribed worker between an input channel and an output channel of capacity 1.
    void start_worker()
    {
        // The input has room for several messages, but the output holds one. A second message
        // therefore leaves the worker waiting inside its handling, which the stop test depends on.
        auto [in_tx, in_rx] = qm::io::make_queue<int>(io.get_executor(), 4);
        auto [out_tx, out_rx] = qm::io::make_queue<int>(io.get_executor(), 1);
        input_tx = std::move(in_tx);
        output_keep.emplace(std::move(out_rx));
        output_rx = &*output_keep;
        // The subscription is made here, before the coroutine first runs, so the lifecycle counts
        // this task from the start.
        asio::co_spawn(io,
                       worker(qm::link::subscribe(lifecycle), std::move(in_rx), std::move(out_tx), events),
                       asio::detached);
        settle(io);
    }

    // Spawns a lifecycle step; the flag turns true when it has returned.
    std::shared_ptr<bool> step(asio::awaitable<void> (*what)(TaskLifecycle&))
    {
        // The flag is shared because the step may still be waiting when this returns. A caller can
        // keep the pointer, let something else happen and look again. It says that the step has
        // ended, not that it succeeded.
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, what(lifecycle), [done](const std::exception_ptr&) { *done = true; });
        settle(io);
        return done;
    }

    std::vector<int> output()
    {
        std::vector<int> all;
        while (auto item = output_rx->try_receive()) {
            all.push_back(*item);
        }
        return all;
    }
};

TEST_F(LifecycleRig, AWaitingTaskAcknowledgesTheStartAndInputWhileNotRunningIsDiscarded)
{
    start_worker();
    // Message 1 goes in before the first start and must be thrown away, not saved up for it.
    ASSERT_FALSE(input_tx.try_send(1).has_value()); // queued while stopped
    settle(io);
    EXPECT_TRUE(*step(qm::link::start_lifecycle)) << "acknowledged by the waiting worker";
    EXPECT_EQ(lifecycle.state(), LifecycleState::running());
    EXPECT_EQ(lifecycle.generation(), 1U);
    ASSERT_FALSE(input_tx.try_send(2).has_value());
    settle(io);
    EXPECT_EQ(output(), std::vector<int>({2})) << "1 came while stopped: never applied after the start";

    EXPECT_TRUE(*step(qm::link::stop_lifecycle));
    ASSERT_FALSE(input_tx.try_send(3).has_value()); // arrives while stopped
    settle(io);
    EXPECT_TRUE(*step(qm::link::start_lifecycle));
    // The generation counts starts: 1 after the first, 2 after the stop and restart. The redundant
    // start at the end leaves it at 2.
    EXPECT_EQ(lifecycle.generation(), 2U);
    ASSERT_FALSE(input_tx.try_send(4).has_value());
    settle(io);
    EXPECT_EQ(output(), std::vector<int>({4}));
    EXPECT_EQ(events, std::vector<std::string>({"handled 2", "handled 4"}));

    // A start on a running lifecycle changes nothing.
    EXPECT_TRUE(*step(qm::link::start_lifecycle));
    EXPECT_EQ(lifecycle.state(), LifecycleState::running());
    EXPECT_EQ(lifecycle.generation(), 2U);
}

TEST_F(LifecycleRig, AStartWaitsForEverySubscribedTaskAndNotForOneThatHasGone)
{
    start_worker();
    // This subscription is counted but never acknowledges, so the start stays in starting(1)
    // although the worker has answered.
    auto silent = std::make_unique<Subscription>(qm::link::subscribe(lifecycle)); // a task that never looks
    const auto started = step(qm::link::start_lifecycle);
    EXPECT_FALSE(*started);
    EXPECT_EQ(lifecycle.state(), LifecycleState::starting(1));
    // Dropping a subscription releases a start that waits for it; otherwise a task that had ended
    // would block it for good.
    silent.reset(); // its task ends without having looked
    settle(io);
    EXPECT_TRUE(*started);
    EXPECT_EQ(lifecycle.state(), LifecycleState::running());
}

TEST_F(LifecycleRig, TheStepBeforeRunningRunsOnceAfterTheLastAcknowledgementWhileStillStarting)
{
    start_worker();
    auto late = std::make_unique<Subscription>(qm::link::subscribe(lifecycle));
    std::vector<LifecycleState> seen_by_step;
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io,
                   qm::link::start_lifecycle(lifecycle, [&] { seen_by_step.push_back(lifecycle.state()); }),
                   [done](const std::exception_ptr&) { *done = true; });
    settle(io);
    EXPECT_TRUE(seen_by_step.empty()) << "one task has not acknowledged yet";
    // The acknowledgement names the generation being started, here 1. As the last one outstanding,
    // it lets the start go on to its extra step.
    late->acknowledge(1);
    settle(io);
    EXPECT_TRUE(*done);
    // A single entry shows that the step ran once, and its value that the lifecycle was not yet
    // running at that point.
    EXPECT_EQ(seen_by_step, std::vector<LifecycleState>{LifecycleState::starting(1)});
    EXPECT_EQ(lifecycle.state(), LifecycleState::running());
}

TEST_F(LifecycleRig, AStopAbandonsAHandlingThatWaitsForRoomAndReturnsOnceTheGateIsFree)
{
    start_worker();
    ASSERT_TRUE(*step(qm::link::start_lifecycle));
    ASSERT_FALSE(input_tx.try_send(1).has_value());
    ASSERT_FALSE(input_tx.try_send(2).has_value()); // the output holds 1: the worker waits with 2
    settle(io);
    EXPECT_EQ(events, std::vector<std::string>({"handled 1"}));
    // Nobody has taken 1 from the output, so the send of 2 could never finish by itself. The stop
    // returns because it cancels that handling, which frees the gate.
    const auto stopped = step(qm::link::stop_lifecycle);
    EXPECT_TRUE(*stopped);
    EXPECT_EQ(events, std::vector<std::string>({"handled 1", "abandoned 2"}));
    EXPECT_EQ(output(), std::vector<int>({1})) << "what was not yet sent is dropped";
}

TEST_F(LifecycleRig, GatedRunsFollowTheGenerationAndTheRunningState)
{
    start_worker();
    ASSERT_TRUE(*step(qm::link::start_lifecycle));
    const std::uint64_t g = lifecycle.generation();
    auto run = [&](std::uint64_t generation, std::string note) {
        // Empty while the run is under way, then true if it completed or false if it was cut or
        // refused.
        auto ran = std::make_shared<std::optional<bool>>();
        asio::co_spawn(
            io, qm::link::gated_run(lifecycle.watch(), generation, sleep_then_note(clock, events, note)),
            [ran](const std::exception_ptr&, bool done) { *ran = done; });
        settle(io);
        return ran;
    };

    const auto current = run(g, "current ran");
    clock.advance(1s);
    settle(io);
    EXPECT_EQ(*current, true);

    // The clock is not advanced here, so this run is still asleep when the stop arrives.
    const auto cut = run(g, "cut ran");
    ASSERT_TRUE(*step(qm::link::stop_lifecycle)) << "the stop waits for the gated run, which it ends";
    EXPECT_EQ(*cut, false);

    ASSERT_TRUE(*step(qm::link::start_lifecycle));
    EXPECT_EQ(lifecycle.generation(), g + 1);
    const auto stale = run(g, "stale ran");
    EXPECT_EQ(*stale, false) << "work handed over under g is dropped after a restart to g + 1";
    // More than the second that a sleeper would need, so a cut or stale run that was secretly
    // still alive would add its note now.
    clock.advance(1s);
    settle(io);
    EXPECT_EQ(events, std::vector<std::string>({"current ran"}));
}

TEST_F(LifecycleRig, TheTaskEndsWhenItsInputClosesOrItsLifecycleGoes)
{
    start_worker();
    input_tx = qm::io::QueueSender<int>(nullptr); // the only sender goes
    settle(io);
    EXPECT_EQ(events, std::vector<std::string>({"ended"}));

    // A separate lifecycle that is never started, destroyed while its worker waits. The sender tx
    // stays in scope, so the end cannot come from a closed input.
    auto owner = std::make_unique<TaskLifecycle>();
    auto [tx, rx] = qm::io::make_queue<int>(io.get_executor(), 1);
    auto [out_tx, out_rx] = qm::io::make_queue<int>(io.get_executor(), 1);
    std::vector<std::string> second;
    asio::co_spawn(io, worker(qm::link::subscribe(*owner), std::move(rx), std::move(out_tx), second),
                   asio::detached);
    settle(io);
    owner.reset();
    settle(io);
    EXPECT_EQ(second, std::vector<std::string>({"ended"}));

    // An owner that goes while it runs, with the task waiting for input: the task ends as well, and does
    // not go on looking at a state that can no longer change.
    auto running = std::make_unique<TaskLifecycle>();
    auto [run_tx, run_rx] = qm::io::make_queue<int>(io.get_executor(), 1);
    auto [run_out_tx, run_out_rx] = qm::io::make_queue<int>(io.get_executor(), 1);
    std::vector<std::string> third;
    asio::co_spawn(io, worker(qm::link::subscribe(*running), std::move(run_rx), std::move(run_out_tx), third),
                   asio::detached);
    settle(io);
    auto started = std::make_shared<bool>(false);
    asio::co_spawn(io, qm::link::start_lifecycle(*running),
                   [started](const std::exception_ptr&) { *started = true; });
    settle(io);
    ASSERT_TRUE(*started);
    ASSERT_EQ(running->state(), LifecycleState::running());
    // Getting 7 through proves that the worker has been around its loop once and is waiting for
    // input in the running state when the owner goes.
    ASSERT_FALSE(run_tx.try_send(7).has_value());
    settle(io);
    EXPECT_EQ(run_out_rx.try_receive(), std::optional<int>(7));
    EXPECT_EQ(third, std::vector<std::string>({"handled 7"})) << "waiting for input while running";
    running.reset();
    std::size_t handlers = 0; // counted one at a time: a task that looked again and again would not end
    // poll_one runs at most one ready handler and returns 0 when none is ready. The cap of 1000
    // turns a worker that kept rescheduling itself into a failed check instead of an endless test.
    while (handlers < 1000 && io.poll_one() > 0) {
        ++handlers;
    }
    EXPECT_EQ(third, std::vector<std::string>({"handled 7", "ended"}));
    EXPECT_LT(handlers, 1000U) << "nothing left to run";
}

} // namespace
