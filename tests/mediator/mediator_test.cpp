// The mediator: FIFO dispatch, the two handler tables, replacement, faults in handlers, shutdown.
#include "mediator/mediator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm {
namespace {

using mediator_message::Numeric;
using mediator_message::String;

// The limit for waits that should end almost at once. It turns a hang into a failure; a passing
// run does not use it up.
constexpr auto kWait = std::chrono::seconds(10);
// Reserved for sync(). A test that registered its own number handler under this key would replace
// the one sync() relies on.
constexpr std::int32_t kSyncKey = 99;

// Records what the handlers saw, and lets a test wait until the loop has reached a point.
class MediatorTest : public ::testing::Test
{
  protected:
    // The dispatcher is already running when a test body starts, so the tests in this fixture
    // register their handlers on a live mediator.
    void SetUp() override
    {
        mediator_ = Mediator::create();
        ASSERT_TRUE(mediator_->start());
        mediator_->register_number_handler(kSyncKey, [this](std::int32_t, double) { synced_.set_value(); });
    }

    // Waits until every message posted before this call has been dispatched.
    void sync()
    {
        // A promise can be fulfilled only once, so each call needs a new one. It has to be in
        // place before the post, since the handler may run at once on the dispatcher thread.
        synced_ = std::promise<void>();
        auto reached = synced_.get_future();
        // post() returns the message when it was refused, so an empty result means it was taken.
        // As dispatch is first in, first out, this message is reached only after those queued
        // before it.
        ASSERT_FALSE(mediator_->post(Numeric{kSyncKey, 0, 0.0}));
        ASSERT_EQ(reached.wait_for(kWait), std::future_status::ready);
    }

    // Called from handlers on the dispatcher thread while the test thread may be reading, hence
    // the lock here and in seen().
    void record(std::string entry)
    {
        std::lock_guard lock(seen_mutex_);
        seen_.push_back(std::move(entry));
    }

    // Returns a copy made under the lock, so the caller can compare it while handlers go on
    // recording.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(seen_mutex_);
        return seen_;
    }

    std::shared_ptr<Mediator> mediator_;
    std::promise<void> synced_;
    std::mutex seen_mutex_;
    std::vector<std::string> seen_;
};

TEST_F(MediatorTest, DeliversInPostingOrderOneAtATime)
{
    std::atomic<int> running{0};
    auto number = [this, &running](std::string name) {
        return [this, &running, name](std::int32_t deck, double value) {
            // fetch_add returns the count before the addition: 0 when no other counted handler is
            // inside, 1 or more when two overlap.
            EXPECT_EQ(running.fetch_add(1), 0) << "handlers overlapped";
            // std::to_string prints a double with six decimals, which is why the expected entries
            // read "1.000000".
            record(name + " " + std::to_string(deck) + " " + std::to_string(value));
            running.fetch_sub(1);
        };
    };
    mediator_->register_number_handler(1, number("live"));
    mediator_->register_number_handler(0, number("deck"));
    mediator_->register_number_handler(4, number("b"));
    mediator_->register_text_handler(2, [this](std::int32_t deck, std::string text) {
        record("cue " + std::to_string(deck) + " " + text);
    });

    // Number and text messages are mixed, so the expected order holds only if both kinds pass
    // through one queue.
    ASSERT_FALSE(mediator_->post(Numeric{1, 0, 1.0}));
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 3.0}));
    ASSERT_FALSE(mediator_->post(String{2, 5, "Track"}));
    ASSERT_FALSE(mediator_->post(Numeric{4, 0, 2.0}));
    sync();
    EXPECT_EQ(seen(), (std::vector<std::string>{"live 0 1.000000", "deck 0 3.000000", "cue 5 Track",
                                                "b 0 2.000000"}));
}

TEST_F(MediatorTest, KeepsTheQueueOrderAcrossPostingThreads)
{
    constexpr int kThreads = 4;
    // 4 x 2000 = 8000 posts, below the default MediatorMessage capacity of 8192 that
    // queue_bounds_test.cpp checks. Keep the product under it when changing these numbers, as a
    // refused post fails the test.
    constexpr int kPerThread = 2000;
    // Needs no lock: only the handler writes it, and the test reads it after sync(), whose future
    // orders the two threads.
    std::vector<double> handled;
    mediator_->register_number_handler(0,
                                       [&handled](std::int32_t, double value) { handled.push_back(value); });

    // Each poster records the order in which its posts entered the queue.
    std::mutex order_mutex;
    std::vector<double> posted;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each value occurs once, so it names its thread and position: thread 3 with i = 5
                // posts 6005.
                const double value = t * kPerThread + i;
                // Held across both the post and the push_back. Without it another thread could
                // post in between, and `posted` would no longer match the order of the queue.
                std::lock_guard lock(order_mutex);
                ASSERT_FALSE(mediator_->post(Numeric{0, 0, value}));
                posted.push_back(value);
            }
        });
    }
    for (auto& thread : threads) {
        // All posters must be done before sync(), or its message could overtake some of theirs.
        thread.join();
    }
    sync();
    EXPECT_EQ(handled, posted);
}

TEST_F(MediatorTest, TablesAreIndependentAndUnknownKeysAreDropped)
{
    mediator_->register_text_handler(2, [this](std::int32_t, std::string text) { record("text " + text); });
    mediator_->register_number_handler(3, [this](std::int32_t, double) { record("number 3"); });

    ASSERT_FALSE(mediator_->post(Numeric{2, 1, 5.0}));      // no number handler for key 2
    ASSERT_FALSE(mediator_->post(String{3, 1, "unheard"})); // no text handler for key 3
    ASSERT_FALSE(mediator_->post(Numeric{42, 0, 1.0}));     // no handler at all
    // Comes last to show that the three dropped messages did not stop the dispatcher.
    ASSERT_FALSE(mediator_->post(String{2, 1, "heard"}));
    sync();
    EXPECT_EQ(seen(), (std::vector<std::string>{"text heard"}));
}

TEST_F(MediatorTest, AMessageReachedBeforeRegistrationIsDropped)
{
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 1.0}));
    // Makes sure the message has met the empty table before the handler is registered. The second
    // sync() below gives a message that was wrongly kept the chance to show up.
    sync();
    mediator_->register_number_handler(0, [this](std::int32_t, double) { record("late"); });
    sync();
    EXPECT_TRUE(seen().empty());
}

TEST_F(MediatorTest, RegistrationReplacesAndDestroysTheOldHandler)
{
    // The handler's copy becomes the only owner once the local pointer is reset, so the weak
    // pointer tells exactly when the handler is destroyed.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    mediator_->register_number_handler(0, [this, token](std::int32_t, double) { record("first"); });
    token.reset();
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 1.0}));
    sync();
    // Running a handler does not use it up; it stays in the table until it is replaced.
    ASSERT_FALSE(watch.expired());

    mediator_->register_number_handler(0, [this](std::int32_t, double) { record("second"); });
    // There is no sync() before this check: the old handler has to be gone when the registration
    // returns.
    EXPECT_TRUE(watch.expired()) << "the replaced handler is destroyed during the registration";
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 1.0}));
    sync();
    EXPECT_EQ(seen(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(MediatorTest, AThrowingHandlerDoesNotStopDispatch)
{
    mediator_->register_number_handler(1, [](std::int32_t, double) { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so a dispatcher that caught only that type would let this
    // one end its thread.
    mediator_->register_text_handler(3, [](std::int32_t, std::string) { throw 7; });
    mediator_->register_number_handler(
        0, [this](std::int32_t, double value) { record("deck " + std::to_string(static_cast<int>(value))); });
    ASSERT_FALSE(mediator_->post(Numeric{1, 0, 1.0}));
    ASSERT_FALSE(mediator_->post(String{3, 1, "x"}));
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 2.0}));
    // Goes to the throwing handler a second time, and the message after it must still arrive.
    ASSERT_FALSE(mediator_->post(Numeric{1, 0, 1.0}));
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 3.0}));
    sync();
    EXPECT_EQ(seen(), (std::vector<std::string>{"deck 2", "deck 3"}));
}

TEST_F(MediatorTest, AHandlerMayPostAndRegister)
{
    mediator_->register_number_handler(0, [this](std::int32_t, double value) {
        record("deck");
        // Both would wait for this very handler if posting or registering held the dispatch lock.
        EXPECT_FALSE(mediator_->post(Numeric{4, 0, value}));
        // Registering after the post is early enough: handlers run one at a time, so the new
        // message cannot be dispatched before this handler returns.
        mediator_->register_number_handler(4, [this](std::int32_t, double) { record("b"); });
    });
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 2.0}));
    sync(); // the sync message was queued before the handler's post
    // Queued behind the handler's own post, so "b" has been recorded when this returns.
    sync();
    EXPECT_EQ(seen(), (std::vector<std::string>{"deck", "b"}));
}

TEST_F(MediatorTest, ShutdownEndsTheThreadAndRefusesLaterPosts)
{
    std::promise<void> entered;
    std::promise<void> release;
    // Shared, because the handler keeps a copy of the future and waits on that copy.
    auto released = release.get_future().share();
    mediator_->register_number_handler(0, [&entered, released](std::int32_t, double) {
        entered.set_value();
        released.wait();
    });
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 1.0}));
    // From here on the handler is known to be running, so the next posts pile up behind it and
    // shutdown() finds it busy.
    ASSERT_EQ(entered.get_future().wait_for(kWait), std::future_status::ready);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(mediator_->post(Numeric{0, 0, 2.0})); // queued behind the running handler
    }

    // Shutdown waits for the running handler, which waits for `release`. It needs its own thread,
    // or this one would never get to fulfil the promise.
    auto done = std::async(std::launch::async, [this] { mediator_->shutdown(); });
    // Shutdown closes the queue before waiting for the running handler.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::optional<MediatorMessage> refused;
    // The other thread may not have closed the queue yet, so posts are tried until one comes back
    // or the time is up. Key 4 has no handler, so a try that is still taken has no effect.
    while (!(refused = mediator_->post(Numeric{4, 0, 1.0})) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(refused);
    // A refused post gives the message back unchanged.
    EXPECT_EQ(*refused, (MediatorMessage{Numeric{4, 0, 1.0}}));
    release.set_value();
    ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
    mediator_->shutdown();           // idempotent
    EXPECT_TRUE(mediator_->start()); // no restart after shutdown, and no failure either
    // The true from start() does not mean that the mediator takes messages again.
    EXPECT_TRUE(mediator_->post(Numeric{0, 0, 1.0}));
}

// Before the shutdown saves: everything queued is handled, later posts are refused, and a handler
// that never returns costs at most the limit.
TEST_F(MediatorTest, FinishHandlesWhatWasQueuedWithinItsLimit)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> handled{0};
    mediator_->register_number_handler(0, [released](std::int32_t, double) { released.wait(); });
    mediator_->register_number_handler(1, [&handled](std::int32_t, double) { ++handled; });
    // This handler blocks until `release`, so none of the 1000 counting messages behind it can run
    // during the first finish().
    ASSERT_FALSE(mediator_->post(Numeric{0, 0, 1.0})); // holds the dispatcher
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(mediator_->post(Numeric{1, 0, 1.0}));
    }
    const auto start = std::chrono::steady_clock::now();
    // False means that the limit passed with work still waiting; the next check shows the call did
    // not hang on the blocked handler.
    EXPECT_FALSE(mediator_->finish(std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWait);
    // The queue stays closed even though finish() ran out of time.
    EXPECT_TRUE(mediator_->post(Numeric{1, 0, 1.0})) << "a post after finish was taken";
    release.set_value();
    EXPECT_TRUE(mediator_->finish(kWait));
    // Exactly 1000: the timeout threw away nothing that was queued, and the refused post did not
    // slip in.
    EXPECT_EQ(handled.load(), 1000);

    auto idle = Mediator::create(); // never started: nothing to wait for
    EXPECT_TRUE(idle->finish(std::chrono::milliseconds(0)));
}

TEST(Mediator, ReleasingTheLastReferenceInsideAHandlerIsSafe)
{
    auto mediator = Mediator::create();
    ASSERT_TRUE(mediator->start());
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // A pointer to a pointer, so that copies of the handler share one reference to the mediator
    // and a single reset() inside the handler releases it.
    auto holder = std::make_shared<std::shared_ptr<Mediator>>(mediator);
    mediator->register_number_handler(0, [holder, done](std::int32_t, double) {
        holder->reset(); // the last reference goes on the dispatcher thread
        done->set_value();
    });
    ASSERT_FALSE(mediator->post(Numeric{0, 0, 1.0}));
    mediator.reset();
    // A thread cannot join itself, so a destructor that runs inside the handler has to end without
    // waiting for its own thread. The promise is fulfilled after the release, so this wait also
    // shows that the handler ran on to its end.
    ASSERT_EQ(finished.wait_for(kWait), std::future_status::ready);
}

TEST(Mediator, DestroyedWithoutStartOrWithQueuedMessages)
{
    {
        // Destruction without start(): there is no dispatcher thread to join.
        auto idle = Mediator::create();
    }
    auto busy = Mediator::create();
    int calls = 0;
    busy->register_number_handler(0, [&calls](std::int32_t, double) { ++calls; });
    for (int i = 0; i < 100; ++i) {
        // Posting is allowed before start(); the messages wait in the queue.
        ASSERT_FALSE(busy->post(Numeric{0, 0, 1.0}));
    }
    ASSERT_TRUE(busy->start());
    busy.reset(); // returns: queue closed, tables emptied, thread joined
    // The count may be anything from 0 to 100, since destruction can come before the queue is
    // worked off. Reading the plain int is sound because the thread was joined first.
    EXPECT_LE(calls, 100);
}

} // namespace
} // namespace qm
