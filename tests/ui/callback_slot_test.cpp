// Callback slot rules: one handler, re-entry does nothing, installing during a run is fatal, gone windows do
// nothing.
#include "ui/callback_slot.hpp"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qm::ui {
namespace {

TEST(CallbackSlot, WithoutHandlerRaiseDoesNothingAndYieldsEmptyResult)
{
    CallbackSlot<void(int)> action;
    CallbackSlot<QString(int)> highlight;
    EXPECT_FALSE(action.has_handler());
    // A void slot has no result to check, so this line passes simply by not crashing; the slot
    // below shows the default-constructed value.
    action.raise(3);
    EXPECT_EQ(highlight.raise(1), QString());
}

TEST(CallbackSlot, HoldsOneHandlerAndReplacingDropsTheOld)
{
    CallbackSlot<int(int)> slot;
    auto first_state = std::make_shared<int>(0);
    std::weak_ptr<int> first_alive = first_state;
    // Moving the pointer into the closure makes the slot the sole owner of the state, so the weak
    // pointer expires as soon as the slot destroys the closure.
    slot.set([state = std::move(first_state)](int x) { return x + 1; });
    EXPECT_EQ(slot.raise(1), 2);
    slot.set([](int x) { return x * 10; });
    EXPECT_TRUE(first_alive.expired()) << "the replaced handler and its captured state are dropped";
    EXPECT_EQ(slot.raise(2), 20);
}

TEST(CallbackSlot, ReentryFromInsideTheHandlerIsANoOp)
{
    CallbackSlot<int(int)> slot;
    std::vector<int> seen;
    slot.set([&](int depth) {
        seen.push_back(depth);
        // The slot is empty while its handler runs, so this raise does nothing and yields 0.
        return slot.raise(depth + 1) + 100;
    });
    // The inner raise(2) yields 0, and 0 + 100 gives 100; `seen` holds only 1 because depth 2
    // never reached the handler.
    EXPECT_EQ(slot.raise(1), 100);
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_TRUE(slot.has_handler()) << "the handler is put back after it ran";
    EXPECT_EQ(slot.raise(5), 100);
}

TEST(CallbackSlot, AThrowingHandlerIsLoggedAndStaysInstalled)
{
    CallbackSlot<void()> slot;
    int calls = 0;
    slot.set([&] {
        ++calls;
        throw std::runtime_error("boom");
    });
    // The exception must not leave raise(), or the test would end here; the second call counts
    // only if the handler was kept.
    slot.raise();
    slot.raise();
    EXPECT_EQ(calls, 2);
}

TEST(CallbackSlotDeathTest, InstallingWhileTheHandlerRunsIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CallbackSlot<void()> slot;
            slot.set([&] { slot.set([] {}); });
            slot.raise();
        },
        "Callback Handler set while called");
}

class Window : public QObject
{
  public:
    int reloads = 0;
};

// QCoreApplication keeps a reference to argc and the argv pointer, so both must outlive the
// application object.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

TEST(GuardedHandler, ActsWhileTheWindowExistsAndNotAfter)
{
    QCoreApplication app(argc, argv);
    CallbackSlot<void(int)> reload_deck;
    auto* window = new Window;
    int last_deck = 0;
    reload_deck.set(guarded(window, [&](Window& w, int deck) {
        ++w.reloads;
        last_deck = deck;
    }));
    reload_deck.raise(3);
    EXPECT_EQ(window->reloads, 1);
    EXPECT_EQ(last_deck, 3);

    delete window;
    reload_deck.raise(4);
    // `last_deck` lives outside the window, so it can still be read after the delete.
    EXPECT_EQ(last_deck, 3) << "a handler whose window is gone does nothing";
}

TEST(GuardedHandler, DoesNothingOffTheWindowsThread)
{
    Window window;
    CallbackSlot<int()> slot;
    slot.set(guarded(&window, [](Window& w) { return ++w.reloads; }));
    // Starting at -1 tells a raise that returned 0 from one that never ran.
    int from_worker = -1;
    std::thread worker([&] { from_worker = slot.raise(); });
    // Joining first orders the worker's write before the reads below.
    worker.join();
    EXPECT_EQ(from_worker, 0);
    EXPECT_EQ(window.reloads, 0);
    EXPECT_EQ(slot.raise(), 1);
}

} // namespace
} // namespace qm::ui
