// The Link IO thread: start-up with its report, shutdown from outside and from the thread itself, the one
// joiner per process, and what becomes of failures (a test hook makes the build fail or the body throw).
#include "net/link/platform/io_context.hpp"

#include "logging/log.hpp"
#include "net/link/platform/threads.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace asio = boost::asio;
using qm::link::IoContext;
using qm::link::test::threads_named;
using qm::link::testing::IoThreadHooks;

namespace {

// The log capture is a member, so it is in place before a test body starts, and comparing it with
// an empty list covers both targets for the whole test.
class LinkIoContext : public ::testing::Test
{
  protected:
    // The hooks stay set until they are replaced. This reset runs even when an ASSERT has ended a
    // test early, so a failure planted here cannot break start-up in the next test.
    void TearDown() override { qm::link::testing::set_io_thread_hooks({}); }

    qm::test::LogCapture logs{{qm::log::target_logger(qm::link::kIoContextLogTarget),
                               qm::log::target_logger("link::platform::thread")}};
};

IoThreadHooks build_fails(std::string error)
{
    IoThreadHooks hooks;
    // The text is captured by copy because the hook runs long after this function has returned. A
    // filled optional stands for a failed build.
    hooks.build_error = [error] { return std::optional<std::string>(error); };
    return hooks;
}

IoThreadHooks throws_before_report(std::string error)
{
    IoThreadHooks hooks;
    hooks.before_report = [error] { throw std::runtime_error(error); };
    return hooks;
}

// Throws when start-up fails, since ASSERT macros cannot be used in a function that returns a
// value. GoogleTest then reports the exception's text as the test's failure.
IoContext create()
{
    auto context = qm::link::create_io_context();
    if (!context) {
        throw std::runtime_error(context.error());
    }
    return std::move(*context);
}

TEST_F(LinkIoContext, RunsTasksOnItsOwnThreadAndADoubleShutdownJoinsOnceAndLogsNothing)
{
    // Held in an optional so that the test decides when the destructor runs: after two explicit
    // shutdowns.
    std::optional<IoContext> context(create());
    const qm::link::RuntimeHandle handle = context->runtime_handle();
    std::atomic<bool> ran_elsewhere{false};
    const auto creator = std::this_thread::get_id();
    // The flag turns true only if the task ran, and ran on a thread other than this one, so a
    // single wait checks both.
    ASSERT_TRUE(handle.post([&] { ran_elsewhere = std::this_thread::get_id() != creator; }));
    ASSERT_TRUE(qm::test::eventually([&] { return ran_elsewhere.load(); }));
    EXPECT_EQ(threads_named("Link IO"), 1);

    qm::link::shutdown_link_io(*context);
    EXPECT_EQ(threads_named("Link IO"), 0) << "the first shutdown joins the thread";
    EXPECT_FALSE(handle.alive());
    EXPECT_FALSE(handle.post([] {})) << "a runtime that has gone refuses work";
    qm::link::shutdown_link_io(*context);
    context.reset(); // releasing after an explicit shutdown
    EXPECT_EQ(logs.lines(), std::vector<std::string>{});
}

struct Released
{
    std::atomic<int> count{0};
};

// The timer is a day long, so the count cannot rise by the wait running out: it rises only when
// the coroutine's frame goes and takes its local Count with it.
asio::awaitable<void> wait_for_ever(std::shared_ptr<Released> released)
{
    struct Count
    {
        std::shared_ptr<Released> released;
        ~Count() { ++released->count; }
    } count{std::move(released)};
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, std::chrono::hours(24));
    co_await timer.async_wait(asio::use_awaitable);
}

TEST_F(LinkIoContext, TasksStillOnTheRuntimeAreReleasedWithoutResumingAtShutdown)
{
    auto released = std::make_shared<Released>();
    {
        // The end of this block destroys the context on the test thread. The count is read right
        // after it without waiting, so the task must be released by the time the destructor
        // returns.
        IoContext context = create();
        ASSERT_TRUE(context.runtime_handle().spawn(wait_for_ever(released)));
    }
    EXPECT_EQ(released->count.load(), 1);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{});
}

TEST_F(LinkIoContext, AReleaseFromATaskOnTheIoThreadHandsTheThreadToTheJoiner)
{
    // The optional is shared by the test and the task, so it outlives the reset that the task
    // performs on its content.
    auto holder = std::make_shared<std::optional<IoContext>>(create());
    const qm::link::RuntimeHandle handle = (*holder)->runtime_handle();
    std::atomic<bool> released{false};
    ASSERT_TRUE(handle.post([holder, &released] {
        holder->reset(); // on the IO thread itself: no join here, or it would wait for itself
        released = true;
    }));
    // The flag alone would be true while the loop is still winding down, so the wait also asks for
    // the thread to be gone.
    ASSERT_TRUE(qm::test::eventually([&] { return released.load() && threads_named("Link IO") == 0; }))
        << "the joiner joins the thread once its loop has ended";
    EXPECT_EQ(threads_named("Link thread joi"), 1);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{});
}

TEST_F(LinkIoContext, EveryContextOfTheProcessSharesOneJoiner)
{
    IoContext first = create();
    IoContext second = create();
    EXPECT_EQ(threads_named("Link IO"), 2);
    EXPECT_EQ(threads_named("Link thread joi"), 1) << "the OS keeps 15 characters of \"Link thread joiner\"";
    // The full name has 18 characters, and cutting it to 15 leaves "Link thread joi", the name to
    // search for.
    EXPECT_EQ(qm::link::os_thread_name("Link thread joiner"), "Link thread joi");
}

TEST_F(LinkIoContext, FailuresOfTheStartUpAreReturnedWithNoThreadLeft)
{
    struct Case
    {
        const char* what;
        IoThreadHooks hooks;
        std::string error;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"the runtime cannot be built", build_fails("epoll: too many"), "epoll: too many", {}},
        {"the body throws before its report",
         throws_before_report("out of memory"),
         "Link IO startup panicked",
         {"error Failed to run thread Link IO: out of memory"}},
    };
    // A failed build comes back as its own text with nothing logged. A throwing body gives the
    // caller a general message, and its text appears only in the log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case keeps the lines of an earlier case out of the comparison.
        qm::test::LogCapture case_logs{{qm::log::target_logger(qm::link::kIoContextLogTarget),
                                        qm::log::target_logger("link::platform::thread")}};
        qm::link::testing::set_io_thread_hooks(c.hooks);
        auto context = qm::link::create_io_context();
        ASSERT_FALSE(context.has_value());
        EXPECT_EQ(context.error(), c.error);
        // Checked without waiting: the failed thread must already be gone when the creation
        // returns.
        EXPECT_EQ(threads_named("Link IO"), 0);
        EXPECT_EQ(case_logs.lines(), c.log);
    }
}

TEST_F(LinkIoContext, APanicFoundAtShutdownIsLoggedAndTheShutdownCompletes)
{
    IoThreadHooks hooks;
    // Runs after the start-up has been reported, so create() succeeds and the failure shows only
    // when the thread is joined.
    hooks.after_loop = [] { throw std::runtime_error("late failure"); };
    qm::link::testing::set_io_thread_hooks(hooks);
    {
        IoContext context = create();
    }
    EXPECT_EQ(threads_named("Link IO"), 0);
    // The order matters: the thread logs the exception's text itself, then the side that joins it
    // logs that it panicked.
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"error Failed to run thread Link IO: late failure",
                                                      "error Link IO thread panicked during shutdown"}));

    // Handed to the joiner, the same failure is the joiner's to report.
    auto holder = std::make_shared<std::optional<IoContext>>(create());
    // The hook is still set, so this second context fails in the same way once the task's reset
    // ends its loop.
    ASSERT_TRUE((*holder)->runtime_handle().post([holder] { holder->reset(); }));
    // Looks for the one line by its text, because the lines of the first half are still in the
    // capture.
    ASSERT_TRUE(qm::test::eventually(
        [&] { return logs.count("error Link IO thread panicked during reentrant shutdown") == 1; }));
    EXPECT_EQ(threads_named("Link IO"), 0);
}

} // namespace
