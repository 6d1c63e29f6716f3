// The updater's remembered values: the state folder from the environment, reads that never fail, saves
// that replace a file whole or print one line, and the helper's environment reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.hpp"
#include "updater/state.hpp"

namespace qm::updater {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterStateDir, BaseAndSafeAppName)
{
    struct Case
    {
        MapEnvironment env;
        std::string app_name;
        std::optional<fs::path> dir;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "My App 2", fs::path("/x/orvelcast/My_App_2")},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "App", fs::path("/h/.config/orvelcast/App")},
        {{{"HOME", "/h"}}, "Tool/Bin", fs::path("/h/.config/orvelcast/Tool_Bin")},
        {{{"HOME", "/h"}}, "Caf\u00E9-1", fs::path("/h/.config/orvelcast/Caf_-1")},
        {{{"HOME", "/h"}}, "\U0001F600.x", fs::path("/h/.config/orvelcast/__x")},
        {{{"HOME", "/h"}}, "", fs::path("/h/.config/orvelcast/app")},
        {{{"HOME", "/h"}}, "..", fs::path("/h/.config/orvelcast/__")},
        {{{"XDG_CONFIG_HOME", ""}}, "App", std::nullopt},
        {{}, "App", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater_state_dir(c.env, c.app_name), c.dir) << c.app_name;
    }
}

// The members initialise in the order declared, and env and dir are built from home, so home must
// stay first. The config folder isn't created here, which lets the tests cover its absence.
struct UpdaterStateFiles : ::testing::Test
{
    test::TempDir home{"qm-updater-state"};
    MapEnvironment env{{"XDG_CONFIG_HOME", (home.path() / "config").string()}};
    fs::path dir = home.path() / "config" / "orvelcast" / "Quillmarsh_Viewer_Pro";
    // Collects the output of all saves in a test, so one check for an empty string covers every
    // save before it.
    std::ostringstream err;

    std::optional<std::string> read(const char* key = "last_check")
    {
        return read_updater_state(env, "Quillmarsh Viewer Pro", key);
    }
};

TEST_F(UpdaterStateFiles, ReadsTrimmedTextAndAbsentForEverythingElse)
{
    EXPECT_EQ(read(), std::nullopt); // no folder yet
    struct Case
    {
        std::string content;
        std::optional<std::string> value;
    };
    // Trimming covers white space outside ASCII, such as U+3000 and U+00A0, while a space inside
    // the value stays. Text that is empty once trimmed reads as absent, not as an empty string.
    const Case cases[] = {
        {" 1773479702\n", "1773479702"},
        {"\u3000 4.1b1\u00A0\r\n", "4.1b1"},
        {"4.1 beta", "4.1 beta"},
        {" \n\t", std::nullopt},
        {"", std::nullopt},
        {"4.1\xff", std::nullopt}, // not UTF-8
    };
    for (const auto& c : cases) {
        test::write_text(dir / "skipped_version", c.content);
        EXPECT_EQ(read("skipped_version"), c.value) << c.content;
    }
    // A folder where the file should be, and a pipe (a read would wait for a writer), read as absent.
    fs::create_directories(dir / "last_check");
    EXPECT_EQ(read(), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read("fifo"), std::nullopt);
}

TEST_F(UpdaterStateFiles, SavesCreateTheFolderAndReplaceTheFileWhole)
{
    save_updater_state(env, "Quillmarsh Viewer Pro", "skipped_version", "4.1b1", err);
    EXPECT_EQ(test::read_text(dir / "skipped_version"), "4.1b1"); // no line break added
    // Shorter than the value before it: written over the old bytes without truncation, "4" would
    // leave "4.1b1" in the file.
    save_updater_state(env, "Quillmarsh Viewer Pro", "skipped_version", "4", err);
    EXPECT_EQ(read("skipped_version"), "4");
    save_updater_state(env, "Quillmarsh Viewer Pro", "last_check", "1773479702", err);
    EXPECT_EQ(read(), "1773479702");
    EXPECT_EQ(err.str(), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order. The exact list also shows that the saves left no
    // temporary file behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"last_check", "skipped_version"}));

    // No state folder: nothing happens, nothing is printed.
    save_updater_state(MapEnvironment{}, "Quillmarsh Viewer Pro", "last_check", "1", err);
    EXPECT_EQ(err.str(), "");
}

TEST_F(UpdaterStateFiles, AFolderThatCannotBeMadePrintsTheKeyAndGoesOn)
{
    // With a regular file in the place of a parent folder, creating anything beneath it fails with
    // ENOTDIR, for root too.
    test::write_text(home.path() / "config", "a file where the base folder should be");
    save_updater_state(env, "Quillmarsh Viewer Pro", "last_check", "1773479702", err);
    EXPECT_EQ(err.str(), "orvelcast: couldn't save last_check: Not a directory (os error 20)\n");
    EXPECT_EQ(read(), std::nullopt);
}

// A read-only base (a read-only bind mount in a namespace of the child's own, as root may write
// anywhere else): the save prints the line naming last_check, the old value stays, no temporary is left.
TEST_F(UpdaterStateFiles, ASaveIntoAReadOnlyBaseKeepsTheOldFile)
{
    // The value that must survive, saved while the base is still writable.
    save_updater_state(env, "Quillmarsh Viewer Pro", "last_check", "1000", err);
    ASSERT_EQ(err.str(), "");
    int pipe_fds[2];
    // The child's string stream lives in its own copy of the memory, so the pipe carries the
    // printed text back to the parent.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Read before unshare: in a new user namespace without a mapping, both calls would return the
    // overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so the destructors and exit handlers copied
    // from the parent don't run in it.
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The new user namespace gives the child the right to mount without being root. Exit
        // status 77 tells the parent that the setup isn't possible here, which becomes a skip.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        // Each text must go out in one write, as the kernel doesn't accept an id map in pieces.
        const auto write_file = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok =
                fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) {
                ::close(fd);
            }
            return ok;
        };
        const auto base = (home.path() / "config").string();
        // The order matters. An unprivileged process must deny setgroups before it may write
        // gid_map. Each map ties id 0 inside to the caller's own id, so uid 1000 gives "0 1000 1".
        // Mounts are made private first so that nothing spreads to the parent, then the base is
        // bound onto itself to become a mount point, which the last call can turn read-only.
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(base.c_str(), base.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::_exit(77);
        }
        std::ostringstream child_err;
        save_updater_state(env, "Quillmarsh Viewer Pro", "last_check", "1773479702", child_err);
        const auto text = child_err.str();
        const bool sent = ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string printed;
    char buffer[256];
    // The parent has closed its write end, so the loop ends when the child exits. Reading before
    // waitpid keeps a full pipe from blocking both processes.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no user and mount namespace here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed, "orvelcast: couldn't save last_check: Read-only file system (os error 30)\n");
    // The read-only mount exists in the child's namespace alone; the parent reads the same files
    // through its ordinary mount.
    EXPECT_EQ(read(), "1000");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"last_check"});
}

TEST(ReadEnvString, EmptyForUnsetAndNotUtf8)
{
    const MapEnvironment env{{"A", "value"}, {"B", ""}, {"C", "bad\xfe"}, {"D", "caf\u00E9"}};
    EXPECT_EQ(read_env_string(env, "A"), "value");
    EXPECT_EQ(read_env_string(env, "B"), "");
    EXPECT_EQ(read_env_string(env, "C"), "");
    EXPECT_EQ(read_env_string(env, "D"), "caf\u00E9");
    EXPECT_EQ(read_env_string(env, "unset"), "");
}

} // namespace
} // namespace qm::updater
