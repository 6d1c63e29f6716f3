// The file task runner: work on a thread of its own, its finish on the posting thread, one task at a
// time, and a stop that drops results and never waits for a stuck task past its deadline.
#include "project/file_task.hpp"

#include "support/log_capture.hpp"
#include "support/queued_poster.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace qm::project {
namespace {

using namespace std::chrono_literals;

// Holds a task's work until released; a hold never outlasts five seconds.
class Gate
{
  public:
    // The returned function holds its own copy of the shared future, so it does not refer to the
    // Gate and may be called from the task's thread. The time limit keeps a test that fails early
    // from hanging on a closed gate.
    std::function<void()> hold()
    {
        return [opened = opened_] { (void)opened.wait_for(5s); };
    }
    // May be called once per Gate: a promise throws if its value is set a second time.
    void open() { promise_.set_value(); }

  private:
    std::promise<void> promise_;
    // Must stay below promise_, since members are initialised in order of declaration and this one
    // is made from it.
    std::shared_future<void> opened_ = promise_.get_future().share();
};

class FileTasks : public ::testing::Test
{
  protected:
    FileTasks()
    {
        // Records every change the runner reports, so true followed by false stands for one task
        // begun and ended.
        runner_.set_busy_listener([this](bool busy) { told_.push_back(busy); });
    }

    test::QueuedPoster loop_;
    // Declared after loop_ because it is built from that loop's poster; it is also destroyed
    // before the loop.
    FileTaskRunner runner_{loop_.poster()};
    std::vector<bool> told_;
    test::LogCapture log_{{log::logger()}};
};

TEST_F(FileTasks, WorkRunsOnItsOwnThreadAndTheFinishOnThePostingOne)
{
    const auto here = std::this_thread::get_id();
    // Atomic because the work writes it from another thread. finished_on can be plain, as the
    // finish runs on this thread inside run_posted.
    std::atomic<std::thread::id> worked_on{};
    std::thread::id finished_on{};
    ASSERT_TRUE(runner_.start("import the cue list", [&]() -> FileTaskRunner::Finish {
        worked_on = std::this_thread::get_id();
        return [&] { finished_on = std::this_thread::get_id(); };
    }));
    EXPECT_TRUE(runner_.busy());
    EXPECT_EQ(told_, std::vector<bool>{true});
    // The work is done once its finish is posted; the task is busy until the finish has run.
    ASSERT_TRUE(loop_.wait_for_post());
    EXPECT_TRUE(runner_.busy());
    // A default thread id stands for no thread: the finish is posted but has not run.
    EXPECT_EQ(finished_on, std::thread::id{});
    loop_.run_posted();
    EXPECT_NE(worked_on.load(), here);
    EXPECT_EQ(finished_on, here);
    EXPECT_FALSE(runner_.busy());
    EXPECT_EQ(told_, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(FileTasks, OneTaskAtATime)
{
    Gate gate;
    // Set before the start, so the first task is certain to be still running when the second is
    // tried.
    runner_.set_hold(gate.hold());
    int finishes = 0;
    auto work = [&]() -> FileTaskRunner::Finish { return [&] { ++finishes; }; };
    ASSERT_TRUE(runner_.start("import the cue list", work));
    EXPECT_FALSE(runner_.start("export the cue list", work));
    // Logs the same warning as the refused start above, hence the count of two below.
    EXPECT_TRUE(refused_while_busy(runner_, "export the cue list"));
    EXPECT_EQ(
        log_.count("warning Not starting to export the cue list: the previous file task is still running"),
        2u);

    gate.open();
    ASSERT_TRUE(loop_.run_until([&] { return !runner_.busy(); }));
    EXPECT_FALSE(refused_while_busy(runner_, "export the cue list"));
    ASSERT_TRUE(runner_.start("export the cue list", work));
    ASSERT_TRUE(loop_.run_until([&] { return !runner_.busy(); }));
    // One finish for each accepted start: the refused task was not kept for later.
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(told_, (std::vector<bool>{true, false, true, false}));
}

// A task started next waits for the running one's finish; of several, the latest runs, and a stop
// drops one still waiting.
TEST_F(FileTasks, ATaskStartedNextRunsAfterTheRunningOne)
{
    Gate gate;
    runner_.set_hold(gate.hold());
    std::vector<std::string> ran;
    auto work = [&ran](std::string name) {
        // The name is copied into both functions, as they run after this call has returned. The
        // vector is held by reference and is changed in the finish, on this thread.
        return [&ran, name]() -> FileTaskRunner::Finish { return [&ran, name] { ran.push_back(name); }; };
    };
    ASSERT_TRUE(runner_.start_next("save the cue list", work("first")));
    ASSERT_TRUE(runner_.start_next("save the cue list", work("second")));
    ASSERT_TRUE(runner_.start_next("save the cue list", work("third")));
    // Replacing "second" with "third" is expected behaviour and logs no warning.
    EXPECT_TRUE(log_.lines().empty());
    gate.open();
    ASSERT_TRUE(loop_.run_until([&] { return ran.size() == 2 && !runner_.busy(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(told_, (std::vector<bool>{true, false, true, false}));

    // A second Gate is needed because the first is already open and cannot be closed again.
    Gate held;
    runner_.set_hold(held.hold());
    ASSERT_TRUE(runner_.start("import the cue list", work("import")));
    ASSERT_TRUE(runner_.start_next("save the cue list", work("dropped")));
    // Opened before the stop, which would otherwise wait for the held work until its deadline.
    held.open();
    runner_.stop(std::chrono::steady_clock::now() + 5s);
    loop_.run_posted();
    // Neither the import's finish nor the waiting save has run.
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(log_.count("warning Dropped the task to save the cue list: the program is shutting down"), 1u);
    EXPECT_FALSE(runner_.start_next("save the cue list", work("late")));
    EXPECT_EQ(log_.count("warning Not starting to save the cue list: the program is shutting down"), 1u);
}

// Work that throws, and a finish that cannot be posted: each is logged and ends the task.
TEST_F(FileTasks, AFailedTaskEndsAndSaysWhy)
{
    ASSERT_TRUE(runner_.start("import the setlist",
                              []() -> FileTaskRunner::Finish { throw std::runtime_error("disk gone"); }));
    // The exception is caught on the task's thread and its text goes to the log; the runner must
    // still become free, or no later task could start.
    ASSERT_TRUE(loop_.run_until([&] { return !runner_.busy(); }));
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"error Failed to import the setlist: disk gone"});
    EXPECT_EQ(told_, (std::vector<bool>{true, false}));

    // From here on posts fail, so the runner has to end the task without its finish.
    loop_.refuse();
    bool finished = false;
    ASSERT_TRUE(runner_.start("export the setlist",
                              [&]() -> FileTaskRunner::Finish { return [&] { finished = true; }; }));
    ASSERT_TRUE(loop_.run_until([&] { return !runner_.busy(); }));
    EXPECT_FALSE(finished);
    EXPECT_EQ(log_.count("warning Dropped the result of the task to export the setlist: the loop has ended"),
              1u);
}

TEST_F(FileTasks, StopDropsAWaitingResult)
{
    bool finished = false;
    ASSERT_TRUE(runner_.start("import the cue list",
                              [&]() -> FileTaskRunner::Finish { return [&] { finished = true; }; }));
    ASSERT_TRUE(loop_.wait_for_post());
    runner_.stop(std::chrono::steady_clock::now() + 5s);
    // The finish was already queued when the stop came; running the queue now must not carry it
    // out.
    loop_.run_posted();
    EXPECT_FALSE(finished);
    // The listener is not told false either: after a stop the runner reports nothing more.
    EXPECT_EQ(told_, std::vector<bool>{true});
    EXPECT_FALSE(runner_.start("import the cue list", [] { return FileTaskRunner::Finish(); }));
    EXPECT_EQ(log_.count("warning Not starting to import the cue list: the program is shutting down"), 1u);
}

TEST_F(FileTasks, StopLeavesAStuckTaskBehindAliveAndSilent)
{
    Gate gate;
    runner_.set_hold(gate.hold());
    auto held = std::make_shared<int>(7);
    // Watches the work's captures without keeping them alive, so the test can see when the task
    // lets go of them.
    std::weak_ptr<int> watch = held;
    std::atomic<bool> worked = false;
    ASSERT_TRUE(
        runner_.start("import the setlist", [held = std::move(held), &worked]() -> FileTaskRunner::Finish {
            worked = *held == 7;
            return [] {};
        }));
    // The deadline of 20 ms is far shorter than the gate's five seconds, so the stop returns while
    // the work is still held.
    runner_.stop(std::chrono::steady_clock::now() + 20ms);
    EXPECT_EQ(
        log_.count("warning Left the task to import the setlist behind: it was still running at shutdown"),
        1u);
    // The abandoned thread still owns what the work captured, and the work reads it after the gate
    // opens.
    EXPECT_FALSE(watch.expired());

    gate.open();
    // Waiting for the captures to be released also keeps the local flag in scope until the work
    // has finished writing to it.
    ASSERT_TRUE(loop_.run_until([&] { return watch.expired(); }));
    EXPECT_TRUE(worked);
    // The late task's finish is dropped without being posted.
    EXPECT_EQ(loop_.pending(), 0u);
    EXPECT_EQ(told_, std::vector<bool>{true});
}

} // namespace
} // namespace qm::project
