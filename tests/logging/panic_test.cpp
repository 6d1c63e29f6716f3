// Panic reports: the exact framing, and real panics, uncaught exceptions and fatal signals in a child
// process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "logging/crash_report.hpp"
#include "logging/log_capture.hpp"
#include "logging/panic.hpp"
#include "logging/pipeline.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/http_stub.hpp"

// The environment of this process, an array of "NAME=value" strings ended by a null pointer;
// run_panicking_child() copies it for the child.
extern char** environ;

namespace qm {
namespace {

using namespace std::chrono;

using test::read_text;

// An empty folder for one case, with the logs folder the panic hook writes into.
std::filesystem::path fresh_dir(const std::string& name)
{
    auto dir = test::fresh_test_output_dir("panic/" + name);
    std::filesystem::create_directories(dir / "logs");
    return dir;
}

TEST(PanicReport, ExactFraming)
{
    // The odd nanosecond value shows that tv_nsec is a plain number: 5000042, without leading
    // zeros up to nine digits.
    const auto time = sys_seconds{seconds{1773479702}} + nanoseconds{5'000'042};
    EXPECT_EQ(format_panic_time(time), "SystemTime { tv_sec: 1773479702, tv_nsec: 5000042 }");
    EXPECT_EQ(
        format_panic_report(time, {"src/app/main.cpp:12:5", "settings lock poisoned"}, " 0# main at x.cpp:3"),
        "\n=== panic @ SystemTime { tv_sec: 1773479702, tv_nsec: 5000042 } ===\n"
        "panicked at src/app/main.cpp:12:5:\nsettings lock poisoned\nbacktrace:\n 0# main at x.cpp:3\n");
}

TEST(PanicReport, HookChainRunsNewestFirstAndAppendsToPanicLog)
{
    const auto dir = fresh_dir("chain");
    std::vector<std::string> order;
    // Kept so that it can be put back at the end. The hooks set below capture locals of this test
    // by reference and must not stay installed after it returns.
    const PanicHook saved = take_panic_hook();
    set_panic_hook([&](const PanicInfo& info) { order.push_back("previous " + info.message); });
    // Takes the recording hook straight back out, to be called from the next hook as a real chain
    // would do.
    const auto previous = take_panic_hook();
    test::FakeClock clock(sys_seconds{seconds{1700000000}});
    const auto path = dir / "logs" / "panic.log";
    std::ofstream(path) << "older report\n";
    set_panic_hook([&](const PanicInfo& info) {
        write_panic_report(info, path, clock);
        previous(info);
    });
    // Calls the hook directly instead of panicking, so the test process goes on.
    take_panic_hook()(PanicInfo{"a.cpp:1:2", "first"});
    set_panic_hook(saved);

    EXPECT_EQ(order, std::vector<std::string>{"previous first"});
    const auto text = read_text(path);
    // Only the start is compared, as the frames differ between builds. Of the two line feeds after
    // "older report", the first ends that line and the second opens the new report.
    EXPECT_TRUE(
        text.starts_with("older report\n\n=== panic @ SystemTime { tv_sec: 1700000000, tv_nsec: 0 } ===\n"
                         "panicked at a.cpp:1:2:\nfirst\nbacktrace:\n 0# "))
        << text;
}

// --- child processes ---------------------------------------------------------------------------------------

[[noreturn]] void run_child_panic()
{
    panic("boom");
}

void run_child(const std::string& mode, const std::filesystem::path& dir)
{
    // Start-up's order: the crash-report client first, then the panic hook in front of its hook.
    crash::CrashReportGuard crash_guard;
    if (const char* dsn = std::getenv("QM_PANIC_DSN")) {
        crash::CrashReportOptions options;
        options.dsn = dsn;
        crash_guard = crash::start_crash_reporting(options);
    }
    install_panic_hook(dir / "logs" / "panic.log");
    if (mode == "panic") {
        run_child_panic();
    } else if (mode == "thread") {
        std::thread worker([] {
            // The default hook prints this name, so the parent expects "thread 'midi' panicked
            // at".
            pthread_setname_np(pthread_self(), "midi");
            run_child_panic();
        });
        worker.join();
    } else if (mode == "exception") {
        // Thrown on a thread of its own, where nothing catches it and std::terminate runs. In the
        // test body itself, gtest would by default catch it first.
        std::thread worker([] { throw std::runtime_error("bad state"); });
        worker.join();
    } else if (mode == "signal") {
        std::raise(SIGSEGV);
    } else if (mode == "logging") {
        // A regular file where init_logging() needs a folder. The call then panics with the
        // installer's error text instead of returning.
        std::ofstream(dir / "file") << "x";
        auto guard = log::init_logging(dir / "file" / "logs");
    }
}

TEST(PanicChild, Entry)
{
    const char* mode = std::getenv("QM_PANIC_CHILD");
    // In an ordinary run the variable is not set, so this test skips itself. It does its work only
    // when run_panicking_child() starts the binary again.
    if (mode == nullptr) {
        GTEST_SKIP() << "runs only as the child of the panic tests";
    }
    run_child(mode, std::getenv("QM_PANIC_DIR"));
    std::_Exit(0); // the mode did not panic
}

struct ChildResult
{
    // The raw wait status, to be read with WIFEXITED, WEXITSTATUS, WIFSIGNALED and WTERMSIG; it is
    // not the exit code itself.
    int status = 0;
    std::string panic_log;
    std::string err;
};

ChildResult run_panicking_child(const std::string& mode, const std::filesystem::path& dir,
                                const std::string& dsn = {})
{
    // The mode and folder travel as environment variables, because the child is started through
    // gtest and its Entry test takes no arguments.
    std::vector<std::string> env = {"QM_PANIC_CHILD=" + mode, "QM_PANIC_DIR=" + dir.string()};
    if (!dsn.empty()) {
        env.push_back("QM_PANIC_DSN=" + dsn);
    }
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    test::ChildProcess::Options options;
    options.environment = std::move(env);
    // Discards gtest's own progress output, so that standard error can be compared with the report
    // text.
    options.output = "/dev/null";
    options.errors = dir / "stderr.txt";
    // The child is this same test binary, narrowed by the filter to Entry, so no other test runs
    // in it.
    auto child = test::ChildProcess::start(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=PanicChild.Entry"},
        options);
    ChildResult result;
    if (!child) {
        // ADD_FAILURE and a return stand in for ASSERT, which works only in functions returning
        // void.
        ADD_FAILURE() << "cannot start the child";
        return result;
    }
    const auto status = child->wait_status(seconds(60));
    if (!status) {
        ADD_FAILURE() << "the child did not end";
        return result;
    }
    result.status = *status;
    // Read only after the child has ended, so the report is complete.
    result.panic_log = read_text(dir / "logs" / "panic.log");
    result.err = child->stderr_text();
    return result;
}

// Groups: 1 seconds, 2 nanoseconds, 3 location, 4 message on one line, 5 backtrace. The last uses
// [\s\S] because a dot does not match line feeds, and it would also swallow a second report.
const std::regex& report_pattern()
{
    static const std::regex pattern(
        R"(\n=== panic @ SystemTime \{ tv_sec: (\d+), tv_nsec: (\d+) \} ===\npanicked at ([^\n]+):\n([^\n]*)\nbacktrace:\n( 0# [\s\S]*)\n)");
    return pattern;
}

TEST(PanicChild, PanicWritesTheReportToPanicLogAndStderr)
{
    struct Case
    {
        std::string mode;
        // A regular expression, unlike the message, since line and column change with each edit of
        // the source.
        std::string location;
        std::string message;
        std::string in_backtrace;
        // Empty where the default hook's line is not checked.
        std::string default_hook_thread;
    };
    const Case cases[] = {
        {"panic", R"(tests/logging/panic_test\.cpp:\d+:\d+)", "boom", "tests/logging/panic_test.cpp", "main"},
        {"thread", R"(tests/logging/panic_test\.cpp:\d+:\d+)", "boom", "tests/logging/panic_test.cpp",
         "midi"},
        {"exception", "<uncaught exception>", "uncaught exception of type std::runtime_error: bad state", "",
         ""},
        {"logging", R"(src/logging/pipeline\.cpp:\d+:\d+)",
         "initializing rolling file appender failed: Not a directory", "qm::log::init_logging", "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto dir = fresh_dir(c.mode);
        // Whole seconds, like tv_sec in the report, so a panic within the same second still
        // satisfies both bounds.
        const auto before = system_clock::to_time_t(system_clock::now());
        const auto result = run_panicking_child(c.mode, dir);
        const auto after = system_clock::to_time_t(system_clock::now());

        // Even the uncaught exception has to end in a normal exit with kPanicExitStatus, not in an
        // abort signal.
        ASSERT_TRUE(WIFEXITED(result.status)) << result.err;
        EXPECT_EQ(WEXITSTATUS(result.status), kPanicExitStatus);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(result.panic_log, match, report_pattern())) << result.panic_log;
        EXPECT_GE(std::stoll(match[1]), before);
        EXPECT_LE(std::stoll(match[1]), after);
        EXPECT_LT(std::stoll(match[2]), 1'000'000'000);
        EXPECT_TRUE(std::regex_match(match[3].str(), std::regex(c.location))) << match[3];
        EXPECT_EQ(match[4], c.message);
        // An empty text is found at position 0, so the exception case passes here with any
        // backtrace.
        EXPECT_NE(match[5].str().find(c.in_backtrace), std::string::npos) << match[5];
        EXPECT_NE(match[5].str().find(" 1# "), std::string::npos) << "numbered frames";

        // The same text on standard error, then the default hook's line.
        ASSERT_TRUE(result.err.starts_with(result.panic_log)) << result.err;
        if (!c.default_hook_thread.empty()) {
            // An exact comparison of everything after the report: further output on standard error
            // would fail it.
            EXPECT_EQ(result.err.substr(result.panic_log.size()), "thread '" + c.default_hook_thread +
                                                                      "' panicked at " + match[3].str() +
                                                                      ":\n" + c.message + "\n");
        }
    }
}

TEST(PanicChild, FatalSignalIsReportedThenEndsTheProcessWithThatSignal)
{
    const auto dir = fresh_dir("signal");
    const auto result = run_panicking_child("signal", dir);
    // The report must not turn the signal into an exit: the parent still sees a process ended by
    // SIGSEGV.
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.err;
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.panic_log, match, report_pattern())) << result.panic_log;
    // A signal has no source position, so a fixed text takes its place, as for uncaught
    // exceptions.
    EXPECT_EQ(match[3], "<fatal signal>");
    EXPECT_EQ(match[4], "fatal signal SIGSEGV: Segmentation fault");
    EXPECT_TRUE(result.err.starts_with(result.panic_log));
}

TEST(PanicChild, CrashReportClientSendsThePanicBeforeTheProcessEnds)
{
    test::HttpStub stub;
    const auto dir = fresh_dir("crash");
    // The DSN points the child's client at the local stub, whose port is known only at run time.
    const auto result = run_panicking_child(
        "panic", dir, fmt::format("http://0123456789abcdef0123456789abcdef@127.0.0.1:{}/42", stub.port()));
    EXPECT_EQ(WEXITSTATUS(result.status), kPanicExitStatus);
    EXPECT_TRUE(std::regex_match(result.panic_log, report_pattern())) << result.panic_log;

    const auto requests = stub.wait_for(1, seconds(10));
    ASSERT_EQ(requests.size(), 1u);
    const auto& body = requests[0].body;
    // Skips two header lines: the inner find gives the end of the first, the outer one the end of
    // the second, and the JSON payload starts one character later.
    const auto payload = nlohmann::json::parse(body.substr(body.find('\n', body.find('\n') + 1) + 1));
    EXPECT_EQ(payload["level"], "fatal");
    const auto& exception = payload["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "panic");
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    // Only the ending is fixed, because the location in front of it holds a line number.
    EXPECT_TRUE(std::string(exception["value"]).ends_with(":\nboom")) << exception["value"];
    EXPECT_GT(exception["stacktrace"]["frames"].size(), 3u);
}

TEST(PanicChild, ReportsAreAppended)
{
    const auto dir = fresh_dir("append");
    run_panicking_child("panic", dir);
    const auto result = run_panicking_child("panic", dir);
    // Counts headings instead of using report_pattern(), whose last group would take both reports
    // as one. The first starts at 0, since fresh_dir() leaves no older log.
    const auto first = result.panic_log.find("\n=== panic @ ");
    const auto second = result.panic_log.find("\n=== panic @ ", first + 1);
    EXPECT_EQ(first, 0u);
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(result.panic_log.find("\n=== panic @ ", second + 1), std::string::npos);
}

} // namespace
} // namespace qm
