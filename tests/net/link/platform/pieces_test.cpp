// Link's runtime pieces, each on a test io_context: the bounded channel, the notifications, the watched
// value, the read-write gate, the task set and the pool for blocking calls.
#include "io/async_queue.hpp"
#include "net/link/platform/blocking_pool.hpp"
#include "net/link/platform/notify.hpp"
#include "net/link/platform/rw_gate.hpp"
#include "net/link/platform/task_set.hpp"
#include "net/link/platform/watch.hpp"

#include "support/asio_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using qm::link::BlockingPool;
using qm::link::Notify;
using qm::link::PermitNotify;
using qm::link::RwGate;
using qm::link::TaskEnd;
using qm::link::TaskSet;
using qm::link::WatchSender;
using qm::test::settle;

namespace {

// Runs `body` (kept alive by the spawn) on `io`; an exception it lets out fails the test's poll.
template <typename Body> void start(asio::io_context& io, Body body)
{
    // The closure is handed over whole because a coroutine lambda reads its captures through the
    // closure object: spawning the awaitable of a temporary lambda would leave them dangling at
    // the first suspension.
    asio::co_spawn(io, std::move(body), [](const std::exception_ptr& error) {
        if (error) {
            std::rethrow_exception(error);
        }
    });
}

// --- bounded channel (io/async_queue.hpp with a waiting send) ---

TEST(LinkChannel, ASendWaitsForRoomAndTheReceiverTakesInOrder)
{
    asio::io_context io;
    // With a capacity of 1, the value 1 fills the channel and the send of 2 has to wait until a
    // receive makes room.
    auto [sender, receiver] = qm::io::make_queue<int>(io.get_executor(), 1);
    std::vector<int> sent;
    start(io, [&]() -> asio::awaitable<void> {
        for (int i = 1; i <= 3; ++i) {
            const auto result = co_await sender.send(i);
            EXPECT_TRUE(result.has_value());
            // Recorded only after the send has completed, so the list shows which sends got
            // through and not which were tried.
            sent.push_back(i);
        }
    });
    settle(io);
    EXPECT_EQ(sent, std::vector<int>({1})) << "the second send must wait for room";
    std::vector<int> got;
    start(io, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            auto item = co_await receiver.receive();
            got.push_back(*item);
        }
    });
    settle(io);
    EXPECT_EQ(sent, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(got, std::vector<int>({1, 2, 3}));
}

TEST(LinkChannel, ASendAfterOrWhileTheReceiverGoesGivesChannelClosed)
{
    asio::io_context io;
    auto [sender, receiver] = qm::io::make_queue<int>(io.get_executor(), 1);
    // The receiver moves to the heap so that the test can destroy it while a send is parked.
    auto parked_receiver = std::make_unique<qm::io::QueueReceiver<int>>(std::move(receiver));
    std::vector<std::string> results;
    start(io, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 2; ++i) {
            const auto result = co_await sender.send(i);
            results.push_back(result ? "ok" : result.error());
        }
    });
    settle(io);
    EXPECT_EQ(results, std::vector<std::string>({"ok"})); // the second send is parked on a full channel
    // The parked send must be woken by this and end with an error result; nothing is thrown into
    // the sending coroutine.
    parked_receiver.reset();
    settle(io);
    EXPECT_EQ(results, std::vector<std::string>({"ok", "channel closed"}));
    // The second way to meet a closed channel: this send starts when the receiver has already
    // gone.
    start(io, [&]() -> asio::awaitable<void> {
        const auto result = co_await sender.send(9);
        results.push_back(result ? "ok" : result.error());
    });
    settle(io);
    EXPECT_EQ(results.back(), "channel closed");
}

TEST(LinkChannel, AReceiveGivesNoneOnceEverySenderHasGoneAndTheQueueIsEmpty)
{
    asio::io_context io;
    auto [sender, receiver] = qm::io::make_queue<int>(io.get_executor(), 2);
    // An empty result means that the value was queued.
    ASSERT_FALSE(sender.try_send(7).has_value());
    {
        // The only sender moves into a local that dies at the end of the block; the moved-from
        // object left outside must not count as a sender.
        auto gone = std::move(sender);
    }
    std::vector<std::optional<int>> got;
    start(io, [&]() -> asio::awaitable<void> {
        got.push_back(co_await receiver.receive());
        got.push_back(co_await receiver.receive());
    });
    settle(io);
    // The queued 7 is still delivered after the last sender has gone, and only then does a receive
    // give nullopt.
    EXPECT_EQ(got, (std::vector<std::optional<int>>{7, std::nullopt}));
}

TEST(LinkChannel, ACancelledSendQueuesNothing)
{
    asio::io_context io;
    auto [sender, receiver] = qm::io::make_queue<int>(io.get_executor(), 1);
    Notify never;
    // Takes the only place, so the send of 2 below has to park and can be cancelled while it
    // waits.
    ASSERT_FALSE(sender.try_send(1).has_value());
    bool notified_first = false;
    start(io, [&]() -> asio::awaitable<void> {
        // The operator waits for whichever side finishes first and cancels the other; index 0
        // means that the notification won.
        auto first = co_await (never.notified() || sender.send(2));
        notified_first = first.index() == 0;
    });
    settle(io);
    never.notify_waiters();
    settle(io);
    EXPECT_TRUE(notified_first);
    // Taking the 1 frees the place, so the empty second receive shows that the cancelled 2 was
    // neither queued nor left waiting for room.
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

// --- notifications ---

TEST(LinkNotify, AWakeBetweenTheCheckAndTheWaitIsNotLost)
{
    asio::io_context io;
    Notify notify;
    bool condition = false;
    bool woke = false;
    start(io, [&]() -> asio::awaitable<void> {
        const auto noted = notify.count(); // noted before the condition is checked
        EXPECT_FALSE(condition);
        // Between the check and the wait another thread makes the condition true and notifies.
        std::thread([&] {
            condition = true;
            // The join makes this notification complete before the wait begins, which is the worst
            // moment for a waiter. It also makes the plain bool safe to share between the two
            // threads.
            notify.notify_waiters();
        }).join();
        // Returns at once because the count has moved on since it was noted. A plain notified()
        // would wait for a later call, since calls made with nobody waiting are not kept.
        co_await notify.wait_since(noted);
        woke = true;
    });
    settle(io);
    EXPECT_TRUE(woke);
}

TEST(LinkNotify, OneCallWakesEveryWaiterAndACallWithNobodyWaitingIsNotKept)
{
    asio::io_context io;
    Notify notify;
    notify.notify_waiters(); // nobody waits: forgotten
    int woken = 0;
    for (int i = 0; i < 3; ++i) {
        start(io, [&]() -> asio::awaitable<void> {
            co_await notify.notified();
            ++woken;
        });
    }
    settle(io);
    EXPECT_EQ(woken, 0);
    // Notifies from another thread while the waiters belong to io, so the wakes have to reach them
    // across threads.
    std::thread([&] { notify.notify_waiters(); }).join();
    ASSERT_TRUE(qm::test::run_until(io, [&] { return woken == 3; }));
}

TEST(LinkPermitNotify, KeepsOnePermitAndPassesOnTheWakeOfACancelledWaiter)
{
    asio::io_context io;
    PermitNotify finished;
    finished.notify_one();
    finished.notify_one(); // permits do not add up
    int taken = 0;
    auto take = [&]() -> asio::awaitable<void> {
        co_await finished.notified();
        ++taken;
    };
    // Two takers compete for the one permit kept from two calls: one gets through and the other
    // stays parked until the next call.
    start(io, take);
    start(io, take);
    settle(io);
    EXPECT_EQ(taken, 1);
    finished.notify_one();
    settle(io);
    EXPECT_EQ(taken, 2);

    // The first waiter is woken and cancelled in the same turn: its wake goes to the other waiter.
    Notify cancel;
    bool cancelled = false;
    start(io, [&]() -> asio::awaitable<void> {
        // This waiter queues for the permit before the taker started below, so the next notify_one
        // is granted to it first.
        auto first = co_await (cancel.notified() || finished.notified());
        cancelled = first.index() == 0;
    });
    settle(io);
    start(io, take);
    settle(io);
    // Both calls are made before io runs again, so the waiter has lost its race by the time it
    // could use the permit. If the permit died with it, the taker would stay parked and the count
    // would remain 2.
    cancel.notify_waiters();
    finished.notify_one(); // granted to the first waiter, whose race the cancel has already won
    settle(io);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(taken, 3) << "both parked takers must have been woken";
}

// --- watched value ---

TEST(LinkWatch, ChangesAreSeenOnceAndTheOwnerGoingEndsTheWait)
{
    asio::io_context io;
    // Owned through a pointer so that the test can destroy the sender while the watcher lives on.
    auto owner = std::make_unique<WatchSender<int>>(0);
    auto watcher = owner->subscribe();
    EXPECT_FALSE(watcher.has_changed());
    // The callback's result decides whether watchers are told: here the value is 0, so it returns
    // false.
    EXPECT_FALSE(owner->send_if_modified([](int& v) { return v != 0; })); // unchanged: not published
    EXPECT_FALSE(watcher.has_changed());
    owner->send(0); // published even when equal
    EXPECT_TRUE(watcher.has_changed());
    EXPECT_EQ(watcher.borrow_and_update(), 0);
    EXPECT_FALSE(watcher.has_changed());

    std::vector<bool> changes;
    start(io, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            // A completed wait also marks the change as seen: after the 5 is sent, the loop adds
            // one true and then waits again.
            const bool changed = co_await watcher.changed();
            changes.push_back(changed);
        }
    });
    settle(io);
    EXPECT_TRUE(changes.empty());
    owner->send(5);
    settle(io);
    EXPECT_EQ(changes, std::vector<bool>({true}));
    EXPECT_EQ(watcher.borrow(), 5);
    // Both steps come before io runs, so the pending wait first reports the 6 as true, and only
    // the next one finds the owner gone and gives false.
    owner->send(6);
    owner.reset(); // a change left unseen is still reported, then the end
    settle(io);
    EXPECT_EQ(changes, std::vector<bool>({true, true, false}));
    EXPECT_TRUE(watcher.owner_gone());
}

// --- read-write gate ---

TEST(LinkRwGate, TheExclusiveHoldWaitsForSuspendedSharedHoldersAndHoldsBackNewOnes)
{
    asio::io_context io;
    RwGate gate;
    Notify release_first;
    Notify release_second;
    std::vector<std::string> events;
    // Takes arguments, while start() calls its body with none, hence the small wrapping lambdas
    // below. They refer to this closure, which lives until the end of the test.
    auto reader = [&](Notify& release, std::string name) -> asio::awaitable<void> {
        auto hold = co_await gate.lock_shared();
        events.push_back(name + " holds");
        co_await release.notified(); // suspended with the hold
        events.push_back(name + " lets go");
    };
    start(io, [&]() -> asio::awaitable<void> { co_await reader(release_first, "first"); });
    start(io, [&]() -> asio::awaitable<void> { co_await reader(release_second, "second"); });
    settle(io);
    // Asks while both readers hold the gate, so it parks.
    start(io, [&]() -> asio::awaitable<void> {
        auto hold = co_await gate.lock_exclusive();
        events.push_back("exclusive");
    });
    settle(io);
    // Only shared holders are inside at this point, so nothing but the waiting exclusive request
    // can hold this reader back. Letting it in could keep an exclusive request waiting for as long
    // as new readers arrive.
    start(io, [&]() -> asio::awaitable<void> {
        auto hold = co_await gate.lock_shared();
        events.push_back("late reader");
    });
    settle(io);
    EXPECT_EQ(events, std::vector<std::string>({"first holds", "second holds"}));
    release_first.notify_waiters();
    settle(io);
    // One of the two readers still holds the gate, so the exclusive request must stay out.
    EXPECT_EQ(events.back(), "first lets go");
    release_second.notify_waiters();
    settle(io);
    // The exclusive hold ends with its coroutine's frame, right after the event is recorded, and
    // that lets the late reader in.
    EXPECT_EQ(events, std::vector<std::string>({"first holds", "second holds", "first lets go",
                                                "second lets go", "exclusive", "late reader"}));
    EXPECT_EQ(gate.shared_holders(), 0U);
}

TEST(LinkRwGate, ACancelledExclusiveWaitLetsWaitingSharedHoldsIn)
{
    asio::io_context io;
    RwGate gate;
    Notify cancel;
    Notify release;
    bool late_reader = false;
    start(io, [&]() -> asio::awaitable<void> {
        auto hold = co_await gate.lock_shared();
        co_await release.notified();
    });
    settle(io);
    // Parks behind the reader above and, while it waits, keeps the next reader out.
    start(io,
          [&]() -> asio::awaitable<void> { (void)co_await (cancel.notified() || gate.lock_exclusive()); });
    start(io, [&]() -> asio::awaitable<void> {
        auto hold = co_await gate.lock_shared();
        late_reader = true;
    });
    settle(io);
    EXPECT_FALSE(late_reader);
    // The first reader still holds the gate here, so the late reader can get in only because the
    // exclusive wait has gone.
    cancel.notify_waiters();
    settle(io);
    EXPECT_TRUE(late_reader);
    // Lets the first reader finish, so that no coroutine is left suspended at the end of the test.
    release.notify_waiters();
    settle(io);
}

// --- task set ---

struct Cleanups
{
    int count = 0;
};

// The local's destructor counts the end of the task, whether the frame unwinds after a
// cancellation or is destroyed while suspended. Both references must outlive the task.
asio::awaitable<void> wait_forever(Notify& never, Cleanups& cleanups)
{
    struct Cleanup
    {
        Cleanups& cleanups;
        ~Cleanup() { ++cleanups.count; }
    } cleanup{cleanups};
    co_await never.notified();
}

asio::awaitable<void> fail_with(std::string text)
{
    // Gives up a turn first, so that the failure comes from a task that has already been
    // suspended.
    co_await qm::test::yield_times(1);
    throw std::runtime_error(text);
}

asio::awaitable<void> return_at_once()
{
    co_return;
}

TEST(LinkTaskSet, ReportsHowEachTaskEnded)
{
    asio::io_context io;
    TaskSet set(io.get_executor());
    set.spawn(fail_with("socket gone"));
    set.spawn(return_at_once());
    std::vector<std::pair<TaskEnd::Kind, std::string>> ends;
    start(io, [&]() -> asio::awaitable<void> {
        for (;;) {
            auto end = co_await set.join_next();
            // An empty result means that no task is left in the set, which ends the loop.
            if (!end) {
                co_return;
            }
            ends.emplace_back(end->kind, end->error);
        }
    });
    settle(io);
    // The tasks may end in any order, so the pairs are sorted: first by kind, where returned comes
    // before failed, then by text.
    std::sort(ends.begin(), ends.end());
    ASSERT_EQ(ends.size(), 2U);
    EXPECT_EQ(ends[0], std::make_pair(TaskEnd::Kind::returned, std::string()));
    EXPECT_EQ(ends[1], std::make_pair(TaskEnd::Kind::failed, std::string("socket gone")));
    EXPECT_TRUE(set.empty());
}

TEST(LinkTaskSet, DroppingTheSetCancelsItsTasksAndShutdownAwaitsThem)
{
    asio::io_context io;
    Notify never;
    Cleanups dropped;
    {
        TaskSet set(io.get_executor());
        set.spawn(wait_forever(never, dropped));
        set.spawn(wait_forever(never, dropped));
        settle(io);
        EXPECT_EQ(dropped.count, 0);
    }
    // A destructor cannot await, so the cancelled tasks need these turns of io to unwind before
    // they are counted.
    settle(io);
    EXPECT_EQ(dropped.count, 2) << "each task's current wait is cancelled and its frame unwinds";

    Cleanups shut;
    TaskSet set(io.get_executor());
    set.spawn(wait_forever(never, shut));
    set.spawn(wait_forever(never, shut));
    // The -1 tells a shutdown that never returned from one that returned before the tasks had
    // cleaned up, which would give 0 or 1.
    int cleanups_seen_after_shutdown = -1;
    start(io, [&]() -> asio::awaitable<void> {
        co_await set.shutdown();
        cleanups_seen_after_shutdown = shut.count;
    });
    settle(io);
    EXPECT_EQ(cleanups_seen_after_shutdown, 2) << "shutdown returns only after every task has ended";
    EXPECT_TRUE(set.empty());
}

TEST(LinkTaskSet, TasksLeftOnARuntimeThatGoesEndWithIt)
{
    Notify never;
    Cleanups cleanups;
    // On the heap so that it can be destroyed before the set, whose own destructor then runs with
    // its runtime already gone.
    auto io = std::make_unique<asio::io_context>();
    TaskSet set(io->get_executor());
    set.spawn(wait_forever(never, cleanups));
    settle(*io);
    // Destroying the context destroys the suspended frame without resuming it, and the local's
    // destructor still counts. The notification and the counter are declared earlier, so they are
    // alive at this point.
    io.reset();
    EXPECT_EQ(cleanups.count, 1);
    EXPECT_EQ(set.size(), 1U); // its end, as cancelled, not yet taken
}

// --- pool for blocking calls ---

TEST(LinkBlockingPool, RunsTheCallOnItsWorkerAndResumesOnTheRuntime)
{
    asio::io_context io;
    BlockingPool pool;
    // The test thread runs io itself, so it is the thread on which the coroutine must resume.
    const auto runtime_thread = std::this_thread::get_id();
    std::thread::id call_thread;
    std::thread::id resumed_on;
    int value = 0;
    std::string failure;
    start(io, [&]() -> asio::awaitable<void> {
        value = co_await pool.run([&] {
            call_thread = std::this_thread::get_id();
            return 42;
        });
        resumed_on = std::this_thread::get_id();
        try {
            // An exception thrown on the worker must be carried back and come out of the co_await,
            // where the coroutine can catch it.
            co_await pool.run([] { throw std::runtime_error("lookup failed"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    });
    // The worker finishes in its own time, so io is run until the result is there. The failure
    // text is set last, so once it is filled every value checked below has been written.
    ASSERT_TRUE(qm::test::run_until(io, [&] { return !failure.empty(); }));
    EXPECT_EQ(value, 42);
    EXPECT_NE(call_thread, runtime_thread);
    EXPECT_EQ(resumed_on, runtime_thread);
    EXPECT_EQ(failure, "lookup failed");
}

} // namespace
