// The helper's launch from the host: its environment, its descriptors, one helper at a time, the refusals
// before a start, the watcher of its output and the reap, with tests/updater/helper_probe as the helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "updater/helper_launch.hpp"

namespace qm::updater {
namespace {

using namespace std::chrono_literals;

// Gathers the prefixed entries with their order and duplicates kept, so that comparing whole
// vectors also fails on a variable left over, doubled or out of place. The descriptor test below
// builds its expected list with it too.
std::vector<std::string> orvelcast_entries(const std::vector<std::string>& entries)
{
    std::vector<std::string> found;
    for (const auto& entry : entries) {
        if (entry.starts_with("ORVELCAST_")) {
            found.push_back(entry);
        }
    }
    return found;
}

// Has the URL, key and version without which a check is refused, and a name, which may be empty.
// Handler, icon and install path stay unset, so a test adds what it is about.
UpdaterConfig ready_config()
{
    UpdaterConfig config;
    config.appcast_url = "https://127.0.0.1:18443/appcast/linux.xml";
    config.public_key = "uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=";
    config.app_name = "Quillmarsh Viewer Pro";
    config.app_version = "4.0.10";
    return config;
}

TEST(HelperEnvironment, NineVariablesInTheirOrderSetOrRemoved)
{
    // The body is empty because the handler is never called here; its mere presence must turn
    // ORVELCAST_CAN_RELAUNCH from 0 to 1.
    const auto handler = std::make_shared<const RelaunchHandler>([] {});
    struct Case
    {
        const char* what;
        std::vector<std::string> base;
        std::function<void(UpdaterConfig&)> change;
        bool interactive;
        // A variable that must be removed is simply missing from this list. As the comparison
        // takes in every ORVELCAST_ entry of the result, one of the host's that survived would be
        // an extra element and fail the case.
        std::vector<std::string> expected;
    };
    // The host's three ORVELCAST_ entries stand between PATH and HOME, so the case shows that
    // taking them out of the middle keeps the other two in order, and that the stale
    // ORVELCAST_HELPER is replaced rather than set a second time.
    const std::vector<std::string> host_has_them{"PATH=/bin", "ORVELCAST_INSTALL_PATH=/host/own",
                                                 "ORVELCAST_ICON=/host/icon.png", "ORVELCAST_HELPER=stale",
                                                 "HOME=/home/op"};
    // Empty and absent differ by variable. An empty app name is still set, as
    // "ORVELCAST_APP_NAME=", while an empty icon or an empty APPIMAGE leaves the icon or install
    // path out, which makes seven entries instead of nine in those cases.
    const Case cases[] = {
        {"an AppImage with a handler and an icon",
         {"PATH=/bin", "APPIMAGE=/opt/qm/Quillmarsh.AppImage"},
         [&](UpdaterConfig& c) {
             c.relaunch_handler = handler;
             c.icon_path = "/opt/qm/icon.png";
         },
         true,
         {"ORVELCAST_HELPER=interactive", "ORVELCAST_APPCAST_URL=https://127.0.0.1:18443/appcast/linux.xml",
          "ORVELCAST_PUBLIC_KEY=uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=",
          "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=4.0.10",
          "ORVELCAST_INSTALL_PATH=/opt/qm/Quillmarsh.AppImage", "ORVELCAST_HOST_PID=4242",
          "ORVELCAST_CAN_RELAUNCH=1", "ORVELCAST_ICON=/opt/qm/icon.png"}},
        {"no APPIMAGE, no handler, no icon, an empty name: the host's own install path and icon go",
         host_has_them,
         [](UpdaterConfig& c) { c.app_name.clear(); },
         false,
         {"ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=https://127.0.0.1:18443/appcast/linux.xml",
          "ORVELCAST_PUBLIC_KEY=uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=", "ORVELCAST_APP_NAME=",
          "ORVELCAST_APP_VERSION=4.0.10", "ORVELCAST_HOST_PID=4242", "ORVELCAST_CAN_RELAUNCH=0"}},
        {"an empty APPIMAGE and an empty icon",
         {"APPIMAGE=", "ORVELCAST_INSTALL_PATH=/host/own"},
         [](UpdaterConfig& c) { c.icon_path = ""; },
         false,
         {"ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=https://127.0.0.1:18443/appcast/linux.xml",
          "ORVELCAST_PUBLIC_KEY=uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=",
          "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=4.0.10",
          "ORVELCAST_HOST_PID=4242", "ORVELCAST_CAN_RELAUNCH=0"}},
        {"an override with a path wins over APPIMAGE",
         {"APPIMAGE=/opt/qm/Quillmarsh.AppImage"},
         [](UpdaterConfig& c) {
             // The flag alone already shuts out APPIMAGE; the path is a separate value. The last
             // case sets the flag without a path and expects no ORVELCAST_INSTALL_PATH at all.
             c.install_path_override = true;
             c.install_path = "/elsewhere/quillmarsh";
         },
         false,
         {"ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=https://127.0.0.1:18443/appcast/linux.xml",
          "ORVELCAST_PUBLIC_KEY=uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=",
          "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=4.0.10",
          "ORVELCAST_INSTALL_PATH=/elsewhere/quillmarsh", "ORVELCAST_HOST_PID=4242",
          "ORVELCAST_CAN_RELAUNCH=0"}},
        {"an override without a path leaves none",
         {"APPIMAGE=/opt/qm/Quillmarsh.AppImage"},
         [](UpdaterConfig& c) { c.install_path_override = true; },
         false,
         {"ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=https://127.0.0.1:18443/appcast/linux.xml",
          "ORVELCAST_PUBLIC_KEY=uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=",
          "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=4.0.10",
          "ORVELCAST_HOST_PID=4242", "ORVELCAST_CAN_RELAUNCH=0"}},
    };
    // The config is built anew in each round because change() edits it, and one case's icon or
    // override would otherwise reach the next.
    for (const auto& c : cases) {
        auto config = ready_config();
        c.change(config);
        const auto entries = helper_environment(c.base, config, c.interactive, 4242);
        EXPECT_EQ(orvelcast_entries(entries), c.expected) << c.what;
        // The rest of the host's environment stays, in its order, before the nine.
        std::vector<std::string> others;
        for (const auto& entry : c.base) {
            if (!entry.starts_with("ORVELCAST_")) {
                others.push_back(entry);
            }
        }
        // For the host with its own variables, others is PATH and HOME, so the first two of the
        // result's nine entries are compared here, and the seven after them were compared above.
        EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + long(others.size())), others)
            << c.what;
    }
}

// A launcher that starts the probe with a script, its record in a folder of the test's, and what it
// reports on standard error and through the log hook kept.
struct Launch : ::testing::Test
{
    // Members are initialised in the order they are declared: record and script need dir, and base
    // needs both paths. Moving dir below them would build the paths from an object that doesn't
    // exist yet. It is also destroyed after them.
    test::TempDir dir{"qm-helper-launch"};
    std::filesystem::path record = dir.path() / "record";
    std::filesystem::path script = dir.path() / "script";
    // The probe learns its files from the two QM_PROBE_ entries, which must therefore pass through
    // the launcher untouched. The host's install path and icon are there to be removed, as config
    // has neither.
    std::vector<std::string> base{"PATH=/usr/bin:/bin", "QM_PROBE_RECORD=" + record.string(),
                                  "QM_PROBE_SCRIPT=" + script.string(), "ORVELCAST_INSTALL_PATH=/host/own",
                                  "ORVELCAST_ICON=/host/icon.png"};
    std::string program = (test::binary_dir() / "tests/updater/helper_probe").string();
    // Guards errors, warnings and relaunch_thread, since the handler, and with it possibly the
    // hooks, runs on the watcher's thread. The counter is atomic instead, because a test polls it
    // while that thread works.
    std::mutex mutex;
    std::string errors;
    std::vector<std::string> warnings;
    std::atomic<int> relaunches{0};
    std::string relaunch_thread;
    // Also carries the running helper from one check to the next in helper_child, so checks that
    // are to see each other's helper must be given this same object.
    UpdaterConfig config = ready_config();

    void SetUp() override
    {
        // Stores the level as its number before the text, which is why the refusal test expects a
        // warning that begins with "3 ".
        config.log_hook = [this](log::Level level, std::string_view message) {
            std::lock_guard lock(mutex);
            warnings.push_back(fmt::format("{} {}", int(level), message));
        };
        config.relaunch_handler = std::make_shared<const RelaunchHandler>([this] {
            // Sixteen bytes are what Linux allows for a thread's name with its terminating null,
            // so the name can't be cut short here.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                std::lock_guard lock(mutex);
                relaunch_thread = name;
            }
            // Counted last: a test that has seen the count reach 1 can rely on the thread's name
            // being stored.
            ++relaunches;
        });
    }
    // Runs after a failed ASSERT as well, so a probe that is still sleeping doesn't outlive its
    // test. It comes before the members go, which the log hook and the handler reach through this.
    void TearDown() override { HelperLauncher::reap_updater_helper(config); }

    // The lambdas read program and base when the launcher calls them, not when it is made, and
    // hold a pointer to the fixture, so a launcher must not be used after its test. Nothing here
    // is written to the real standard error.
    HelperLauncher launcher()
    {
        HelperLaunchSeams seams;
        seams.executable_path = [this]() -> Result<std::string> { return program; };
        seams.environment = [this] { return base; };
        seams.write_error = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            errors += line;
        };
        // A fixed number instead of the test's own pid, so that the expected environment can be
        // computed with the same 4242.
        seams.host_pid = [] { return pid_t{4242}; };
        return HelperLauncher(std::move(seams));
    }
    std::string error_text()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    // The file's existence is enough to wait for: the probe renames it into place once it is
    // complete, so a reader never meets half a record.
    bool recorded()
    {
        return test::eventually([&] { return std::filesystem::exists(record); });
    }
    // Waits for the stored helper's end without collecting it.
    bool helper_ended()
    {
        // WNOWAIT leaves the ended child as a zombie, so that the launcher's next check is what
        // collects it. Without WNOHANG the call blocks until the end. helper_child must be set,
        // which the caller asserts first.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(config.helper_child->pid), &info, WEXITED | WNOWAIT) == 0;
    }
};

TEST_F(Launch, TheHelperHasTheNineVariablesAndOnlyItsStreamsOpen)
{
    // A descriptor of ours without close-on-exec, as a listening socket might be: the helper must not
    // get it.
    const int ours = ::open("/dev/null", O_RDONLY);
    // Beyond a failed open, this rules out a number from 0 to 2, where the descriptor would be
    // mistaken for one of the helper's own streams and the test would prove nothing.
    ASSERT_GE(ours, 3);
    // The probe writes its record before it reads the script, so these 100 ms merely keep it alive
    // for a moment; the test waits for the record and not for the sleep.
    test::write_text(script, "sleep 100\n");
    launcher().check_for_updates(config, true);
    ::close(ours);
    ASSERT_TRUE(recorded());
    const auto lines = test::read_text(record);
    // Lines that don't start with "fd " are the "env " ones. The probe also records APPIMAGE
    // entries, but base has none, so env holds ORVELCAST_ entries alone.
    std::vector<std::string> fds, env;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        (line.starts_with("fd ") ? fds : env).push_back(line);
    }
    // The leaked descriptor is 3 or higher and would appear as a fourth line. The whole record is
    // printed on failure to show which one got through.
    ASSERT_EQ(fds.size(), 3U) << lines;
    EXPECT_EQ(fds[0], "fd 0 null");
    EXPECT_EQ(fds[1], "fd 1 pipe");
    EXPECT_TRUE(fds[2].starts_with("fd 2 ")) << fds[2];
    std::vector<std::string> expected;
    // Same base, config, mode and pid as the launcher was given, so this checks that the
    // environment arrives in the process unchanged; what it should contain is the table test's
    // business.
    for (const auto& entry : orvelcast_entries(helper_environment(base, config, true, 4242))) {
        expected.push_back("env " + entry);
    }
    EXPECT_EQ(env, expected);
    EXPECT_EQ(env.back(), "env ORVELCAST_CAN_RELAUNCH=1"); // no icon, the host's removed
    EXPECT_EQ(error_text(), "");
}

TEST_F(Launch, ASecondCheckWhileTheHelperRunsDoesNothingAndOneAfterItsEndStartsAnother)
{
    // The unit is milliseconds: five seconds, well past the second check, the pause and the reap
    // that follow while this helper is to be running.
    test::write_text(script, "sleep 5000\n");
    const auto helpers = launcher();
    helpers.check_for_updates(config, true);
    ASSERT_TRUE(config.helper_child);
    const pid_t first = config.helper_child->pid;
    ASSERT_TRUE(recorded());
    // Removed so that its return would betray a second probe. The wait before it matters: a first
    // probe that had not yet written would put the file back and look like a second.
    std::filesystem::remove(record);

    helpers.check_for_updates(config, true);
    EXPECT_EQ(config.helper_child->pid, first);
    EXPECT_EQ(error_text(), "");
    EXPECT_TRUE(warnings.empty());
    // That nothing happens can't be waited for, so a probe started by mistake gets 50 ms to leave
    // its record.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(record)); // no second probe started

    // The reap of a running helper kills it and returns at once.
    const auto before = std::chrono::steady_clock::now();
    HelperLauncher::reap_updater_helper(config);
    // The limit lies far below the probe's sleep of 5 s, so a reap that waited for the helper to
    // end by itself would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(config.helper_child);
    // With WNOHANG, 0 would mean the child still runs and its pid that it was a zombie until this
    // very call. Only -1 says that it is no longer a child to wait for.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1); // collected
    HelperLauncher::reap_updater_helper(config);       // none stored: nothing

    // A helper that has ended is collected by the next check, which starts a new one.
    test::write_text(script, "exit 3\n");
    helpers.check_for_updates(config, false);
    ASSERT_TRUE(config.helper_child);
    const pid_t ended = config.helper_child->pid;
    // Must come before the script is rewritten. Otherwise the probe might read the new script and
    // sleep, and the next check would find a running helper and start nothing.
    ASSERT_TRUE(helper_ended());
    test::write_text(script, "sleep 5000\n");
    helpers.check_for_updates(config, false);
    ASSERT_TRUE(config.helper_child);
    EXPECT_NE(config.helper_child->pid, ended);
    EXPECT_EQ(::waitpid(ended, nullptr, WNOHANG), -1);
    EXPECT_EQ(error_text(), "");
}

TEST_F(Launch, NothingStartsWithoutURLKeyOrVersionOrAProgram)
{
    struct Case
    {
        const char* what;
        std::function<void(UpdaterConfig&)> change;
    };
    // An absent key and an empty one are separate cases because public_key is optional, and both
    // must be refused. Each case takes one thing away from a config that is otherwise ready.
    const Case cases[] = {
        {"no appcast URL", [](UpdaterConfig& c) { c.appcast_url.clear(); }},
        {"no key", [](UpdaterConfig& c) { c.public_key.reset(); }},
        {"an empty key", [](UpdaterConfig& c) { c.public_key = ""; }},
        {"no version", [](UpdaterConfig& c) { c.app_version.clear(); }},
    };
    for (const auto& c : cases) {
        auto refused = ready_config();
        // The refused config is a new object, so it needs the fixture's hook for its warning to
        // land in warnings.
        refused.log_hook = config.log_hook;
        c.change(refused);
        errors.clear();
        warnings.clear();
        launcher().check_for_updates(refused, false);
        EXPECT_FALSE(refused.helper_child) << c.what;
        // One refusal is told twice: on standard error with the "orvelcast: " prefix and a line
        // end, and through the log hook without either. No helper starts, so there is no watcher
        // and both can be read without the lock.
        EXPECT_EQ(errors, "orvelcast: set the appcast URL, public key and app version before checking\n")
            << c.what;
        EXPECT_EQ(
            warnings,
            std::vector<std::string>{"3 set the appcast URL, public key and app version before checking"})
            << c.what;
    }
    // An empty app name is no refusal.
    auto nameless = ready_config();
    // No script was written in this test, so the probe can't open one and ends at once with status
    // 0.
    nameless.app_name.clear();
    errors.clear();
    launcher().check_for_updates(nameless, false);
    EXPECT_TRUE(nameless.helper_child);
    EXPECT_EQ(errors, "");
    // TearDown reaps the helper of config only, so this one has to be collected here.
    HelperLauncher::reap_updater_helper(nameless);

    // A program that cannot be found or started leaves the previous record as it was.
    errors.clear();
    // The launcher is given a copy of the seams, which lets the same object be changed and used
    // again for the second failure.
    HelperLaunchSeams seams;
    seams.executable_path = []() -> Result<std::string> { return make_error("no procfs"); };
    seams.write_error = [this](std::string_view line) { errors += line; };
    HelperLauncher(seams).check_for_updates(config, false);
    EXPECT_EQ(errors, "orvelcast: can't find this executable to start the updater: no procfs\n");
    errors.clear();
    // The path is well formed but nothing is there, so this time the lookup succeeds and the start
    // itself fails, with the system's text for a missing file.
    seams.executable_path = [this]() -> Result<std::string> { return (dir.path() / "missing").string(); };
    HelperLauncher(seams).check_for_updates(config, false);
    EXPECT_EQ(errors, fmt::format("orvelcast: couldn't start the updater: could not start {}: No such file "
                                  "or directory\n",
                                  (dir.path() / "missing").string()));
    EXPECT_FALSE(config.helper_child);
}

TEST_F(Launch, TheShutdownLineReachesTheHandlerOnTheWatcherThread)
{
    // Two levels of escapes: "\\n" reaches the script as a backslash and n, which the probe turns
    // into a line end, while "\n" ends the command. The probe drops "print " and sends "
    // orvelcast:shutdown\r\n", so blanks and carriage return must be trimmed.
    test::write_text(script, "print progress 10%\\n\nsleep 20\nprint   orvelcast:shutdown\\r\\n\n");
    launcher().check_for_updates(config, true);
    ASSERT_TRUE(test::eventually([&] { return relaunches.load() == 1; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(relaunch_thread, "orvelcast");
}

// Runs the watcher on the calling thread over a pipe and returns how often it called the handler.
// The writer needs its own thread, because a pipe holds a limited amount and a long output would
// block before the watcher had begun to read.
int watched_calls(const std::string& output, bool with_handler = true)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < output.size()) {
            const auto n = ::write(fds[1], output.data() + done, output.size() - done);
            if (n <= 0) {
                // Leaves the loop but not the thread: the close after it still happens, and it is
                // this close that gives the watcher its end of output. While the write end stays
                // open, a reader waits for more.
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    std::atomic<int> calls{0};
    watch_updater_helper(fds[0],
                         with_handler ? std::make_shared<const RelaunchHandler>([&] { ++calls; }) : nullptr);
    writer.join();
    return calls.load();
}

TEST(WatchUpdaterHelper, OnlyTheExactTrimmedLineCalls)
{
    struct Case
    {
        std::string output;
        int calls;
    };
    // Blanks, tabs and carriage returns around the line are trimmed; case and inner text must
    // match exactly. Two matching lines make two calls. A valid two-byte character earlier in the
    // output does no harm, whereas the byte ff stops the watching for good.
    const Case cases[] = {
        {"orvelcast:shutdown\n", 1},
        {"  orvelcast:shutdown\r\n", 1},
        {"  orvelcast:shutdown\r", 1}, // the last line, unterminated
        {"\t orvelcast:shutdown  \n", 1},
        {"ORVELCAST:SHUTDOWN\n", 0},
        {"orvelcast:shutdown now\n", 0},
        {"orvelcast: shutdown\n", 0},
        {"\xff\norvelcast:shutdown\n", 0}, // nothing after a line that is not UTF-8
        {"caf\xc3\xa9\norvelcast:shutdown\n", 1},
        {"progress\norvelcast:shutdown\nmore\norvelcast:shutdown\n", 2},
        {std::string(20'000, 'x') + "\norvelcast:shutdown\n", 1}, // lines across reads of the buffer
        {"", 0},
    };
    // Failures name the index, as an output may hold 20,000 characters or bytes that can't be
    // printed.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(watched_calls(cases[i].output), cases[i].calls) << i;
    }
    EXPECT_EQ(watched_calls("orvelcast:shutdown\n", false), 0); // no handler: ignored
}

} // namespace
} // namespace qm::updater
