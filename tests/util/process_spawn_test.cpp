// Programs started without a shell, and the desktop's URL opener with recording launchers on PATH.
#include "util/process_spawn.hpp"
#include "util/url_opener.hpp"

#include "support/eventually.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

// Runs `argv` with its output into `out`, waits for it and returns the exit status.
ExitStatus run_to_end(const std::vector<std::string>& argv, const fs::path& out, SpawnOptions options = {})
{
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    options.output = fd;
    auto pid = spawn_process(argv, options);
    ::close(fd);
    EXPECT_TRUE(pid) << (pid ? "" : pid.error());
    if (!pid) {
        return {};
    }
    auto status = wait_for_exit(*pid, 10s);
    EXPECT_TRUE(status && *status);
    return status && *status ? **status : ExitStatus{};
}

bool no_children_left()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

int refuse_close_range(unsigned, unsigned, int)
{
    errno = ENOSYS;
    return -1;
}

// The child shell's open descriptors below 64, one number a line (a test, not a listing, that opens
// nothing itself).
constexpr const char* kListDescriptors =
    "f=0; while [ $f -lt 64 ]; do [ -e /proc/$$/fd/$f ] && echo $f; f=$((f+1)); done; true";

TEST(SpawnProcess, ChildSeesOnlyTheStandardStreamsAndTheGivenEnvironment)
{
    TempDir dir;
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0); // not close-on-exec: the child must not inherit it all the same
    ASSERT_LT(leaked[1], 64);
    struct Case
    {
        const char* name;
        CloseRangeFunction close_range;
    };
    for (const Case& c :
         {Case{"system close_range", nullptr}, Case{"close_range refused", refuse_close_range}}) {
        SCOPED_TRACE(c.name);
        set_close_range_for_testing(c.close_range);
        SpawnOptions options;
        options.environment = std::vector<std::string>{"QM_PROBE=one two", "PATH=/usr/bin:/bin"};
        EXPECT_EQ(run_to_end({"/bin/sh", "-c", kListDescriptors}, dir.path() / "fds", options).code, 0);
        EXPECT_EQ(read_text(dir.path() / "fds"), "0\n1\n2\n");
        EXPECT_EQ(run_to_end({"/usr/bin/env"}, dir.path() / "env", options).code, 0);
        EXPECT_EQ(read_text(dir.path() / "env"), "QM_PROBE=one two\nPATH=/usr/bin:/bin\n");
    }
    set_close_range_for_testing(nullptr);
    ::close(leaked[0]);
    ::close(leaked[1]);
}

TEST(SpawnProcess, ArgumentsArriveUnchangedAndSignalsAreReset)
{
    TempDir dir;
    // SIGPIPE ignored and SIGUSR1 blocked here: the child has neither.
    struct sigaction ignore
    {
    }, previous_action{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_action);
    sigset_t usr1, previous_mask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);
    const auto status =
        run_to_end({"/bin/sh", "-c", "printf '%s|' \"$@\"; grep -E '^Sig(Blk|Ign)' /proc/$$/status", "sh",
                    "$(touch p)", "a b", "", "-h"},
                   dir.path() / "out");
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGPIPE, &previous_action, nullptr);
    EXPECT_EQ(status.code, 0);
    const std::string out = read_text(dir.path() / "out");
    EXPECT_EQ(out.substr(0, out.find("Sig")), "$(touch p)|a b||-h|");
    EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
    // Bit 13 of the ignored set is SIGPIPE.
    const auto ignored = out.substr(out.find("SigIgn:\t") + 8, 16);
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << out;
    EXPECT_FALSE(fs::exists("p"));
}

TEST(SpawnProcess, UnstartableProgramsAreErrorsAndLeaveNoChild)
{
    TempDir dir;
    write_text(dir.path() / "not-executable", "#!/bin/sh\n");
    write_text(dir.path() / "bad-interpreter", "#!/nonexistent/shell\n");
    fs::permissions(dir.path() / "bad-interpreter", fs::perms::owner_all);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/nonexistent/program"}, "could not start /nonexistent/program: No such file or directory"},
        {{"qm-no-such-program-on-path"},
         "could not start qm-no-such-program-on-path: No such file or directory"},
        {{(dir.path() / "not-executable").string()},
         "could not start " + (dir.path() / "not-executable").string() + ": Permission denied"},
        {{(dir.path() / "bad-interpreter").string()},
         "could not start " + (dir.path() / "bad-interpreter").string() + ": No such file or directory"},
        {{}, "no program to start"},
    };
    ASSERT_TRUE(no_children_left());
    for (const auto& [argv, error] : cases) {
        auto pid = spawn_process(argv);
        ASSERT_FALSE(pid);
        EXPECT_EQ(pid.error(), error);
        EXPECT_TRUE(no_children_left()) << error;
    }
}

TEST(WaitForExit, IsBoundedAndReportsSignals)
{
    auto pid = spawn_process({"/bin/sleep", "30"});
    ASSERT_TRUE(pid);
    auto early = wait_for_exit(*pid, 20ms);
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);
    ::kill(*pid, SIGTERM);
    auto ended = wait_for_exit(*pid, 10s);
    ASSERT_TRUE(ended && *ended);
    EXPECT_FALSE((*ended)->exited);
    EXPECT_EQ((*ended)->code, SIGTERM);
    auto again = wait_for_exit(*pid, 10ms);
    EXPECT_FALSE(again);

    SpawnOptions own_group;
    own_group.new_process_group = true;
    auto group = spawn_process({"/bin/sh", "-c", "test $(ps -o pgid= -p $$) -eq $$"}, own_group);
    ASSERT_TRUE(group);
    auto status = wait_for_exit(*group, 10s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->code, 0);
}

// A folder of recording launchers made first (and alone) on PATH for one test.
class FakeLaunchers
{
  public:
    FakeLaunchers() : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", dir_.path().c_str(), 1);
    }
    ~FakeLaunchers() { ::setenv("PATH", saved_path_.c_str(), 1); }

    // A launcher that writes its arguments, one a line, to record_of(name), then runs `then` and exits
    // with `status`.
    void add(const std::string& name, int status, const std::string& then = "")
    {
        write_text(dir_.path() / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_of(name).string() +
                                           "'\n" + then + "\nexit " + std::to_string(status) + "\n");
        fs::permissions(dir_.path() / name, fs::perms::owner_all);
    }
    fs::path record_of(const std::string& name) const { return dir_.path() / (name + ".args"); }
    const fs::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::string saved_path_;
};

TEST(UrlOpener, TriesTheLaunchersInOrderAndTheFirstThatStartsDecides)
{
    const std::string url = "https://example.test/";
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, int>> launchers; // name, exit status
        std::string error;                                  // empty: success
        std::vector<std::string> ran;                       // launchers that recorded
        std::string arguments;                              // what the deciding one recorded
    };
    const Case cases[] = {
        {"xdg-open succeeds", {{"xdg-open", 0}, {"gio", 0}}, "", {"xdg-open"}, url + "\n"},
        {"xdg-open missing", {{"gio", 0}, {"gnome-open", 0}}, "", {"gio"}, "open\n" + url + "\n"},
        {"xdg-open fails",
         {{"xdg-open", 3}, {"gio", 0}},
         "Launcher xdg-open https://example.test/ failed with 3",
         {"xdg-open"},
         url + "\n"},
        {"only kde-open",
         {{"kde-open", 5}},
         "Launcher kde-open -- https://example.test/ failed with 5",
         {"kde-open"},
         "--\n" + url + "\n"},
        {"none installed", {}, "could not start kde-open: No such file or directory", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLaunchers fakes;
        for (const auto& [name, status] : c.launchers) {
            fakes.add(name, status);
        }
        UrlOpener opener;
        const auto result = opener.open_and_wait(url);
        EXPECT_EQ(result ? std::string() : result.error(), c.error);
        for (const char* name : {"xdg-open", "gio", "gnome-open", "kde-open"}) {
            const bool ran = std::find(c.ran.begin(), c.ran.end(), name) != c.ran.end();
            EXPECT_EQ(fs::exists(fakes.record_of(name)), ran) << name;
            if (ran) {
                EXPECT_EQ(read_text(fakes.record_of(name)), c.arguments);
            }
        }
    }
}

TEST(UrlOpener, RefusesWhatIsNotAWebAddressAndPassesOneArgument)
{
    FakeLaunchers fakes;
    fakes.add("xdg-open", 0);
    UrlOpener opener;
    for (const char* url : {"file:///etc/passwd", "javascript:x", "-h", "", "https://", "ftp://x.test/",
                            "httpx://x.test/", " https://x.test/"}) {
        SCOPED_TRACE(url);
        const auto result = opener.open_and_wait(url);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "only http and https links are opened");
        EXPECT_FALSE(fs::exists(fakes.record_of("xdg-open")));
    }
    for (const char* url : {"http://localhost:8080/a?b=c", "HTTPS://X.test/"}) {
        EXPECT_TRUE(is_web_url(url)) << url;
    }

    const fs::path marker = fakes.path() / "p";
    const std::string tricky =
        "https://x.test/$(touch " + marker.string() + ")`touch " + marker.string() + "`;x y";
    ASSERT_TRUE(opener.open_and_wait(tricky));
    EXPECT_EQ(read_text(fakes.record_of("xdg-open")), tricky + "\n");
    EXPECT_FALSE(fs::exists(marker));
}

TEST(UrlOpener, ReturnsBeforeTheLauncherEnds)
{
    FakeLaunchers fakes;
    const fs::path go = fakes.path() / "go";
    // Waits (bounded) for the test to say go: an opener that waited on the caller's thread would see it
    // fail with 9 instead.
    fakes.add("xdg-open", 0,
              "i=0; while [ ! -e '" + go.string() +
                  "' ]; do i=$((i+1)); [ $i -gt 500 ] && exit 9; /bin/sleep 0.01; done");
    UrlOpener opener;
    std::promise<Result<void>> promise;
    auto future = promise.get_future();
    opener.open("https://example.test/",
                [&promise](const Result<void>& result) { promise.set_value(result); });
    EXPECT_EQ(future.wait_for(0ms), std::future_status::timeout);
    write_text(go, "");
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto result = future.get();
    EXPECT_TRUE(result) << result.error();
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// The loop that stands in for a refused close_range marks every open descriptor below its limit and
// none at or above it; the limit follows the open-files limit.
TEST(MarkDescriptorsCloexec, LoopMarksUpToItsLimit)
{
    int below[2];
    ASSERT_EQ(::pipe(below), 0);
    const int above = ::fcntl(below[1], F_DUPFD, below[1] + 8);
    ASSERT_GE(above, 0);
    set_close_range_for_testing(refuse_close_range);
    mark_descriptors_cloexec(below[1] + 1);
    set_close_range_for_testing(nullptr);
    EXPECT_TRUE(::fcntl(below[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(below[1], F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(::fcntl(above, F_GETFD) & FD_CLOEXEC);
    ::close(above);
    ::close(below[0]);
    ::close(below[1]);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(descriptor_loop_limit(), 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// A program name is looked up on the given search path, not this process's PATH.
TEST(SpawnProcess, SearchPathFindsTheProgram)
{
    TempDir dir;
    const auto script = dir.path() / "qm-search-probe";
    write_text(script, "#!/bin/sh\necho found > \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
    SpawnOptions options;
    options.search_path = "/nonexistent:" + dir.path().string();
    EXPECT_EQ(
        run_to_end({"qm-search-probe", (dir.path() / "out").string()}, dir.path() / "log", options).code, 0);
    EXPECT_EQ(read_text(dir.path() / "out"), "found\n");
    EXPECT_FALSE(spawn_process({"qm-search-probe"}));
}

} // namespace
} // namespace qm
