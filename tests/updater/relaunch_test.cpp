// The end of an installation and the programs the helper starts: the children's environment as a table,
// the staged file's mode and the rename over the program file, and the download page opened by recording
// openers found on the cleaned PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.hpp"
#include "updater/relaunch.hpp"
#include "util/process_spawn.hpp"

namespace qm::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Entries = std::vector<std::string>;

// A file that can't be opened reads as an empty string, so a missing record shows up as a failed
// comparison with the expected text.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The folder must exist already. Earlier content is dropped, and the mode is left to the process's
// umask, so tests that depend on a mode set it afterwards.
void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(CleanChildEnvironment, Table)
{
    // Put in front of each case's input and absent from each expected list, so every row also
    // checks that these nine are removed, with or without APPDIR.
    const Entries helper_variables{
        "ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=https://u/", "ORVELCAST_PUBLIC_KEY=k",
        "ORVELCAST_APP_NAME=Q",        "ORVELCAST_APP_VERSION=1",          "ORVELCAST_INSTALL_PATH=/a",
        "ORVELCAST_HOST_PID=12",       "ORVELCAST_CAN_RELAUNCH=1",         "ORVELCAST_ICON=/i.png"};
    struct Case
    {
        const char* what;
        Entries in;
        Entries out;
    };
    const Case cases[] = {
        {"without APPDIR the lists pass unchanged, the helper's variables go",
         {"PATH=/tmp/.mount_Q/usr/bin:/usr/bin", "LD_LIBRARY_PATH=/tmp/.mount_Q/usr/lib", "HOME=/root"},
         {"PATH=/tmp/.mount_Q/usr/bin:/usr/bin", "LD_LIBRARY_PATH=/tmp/.mount_Q/usr/lib", "HOME=/root"}},
        {"an empty APPDIR is none",
         {"APPDIR=", "PATH=/tmp/.mount_Q/usr/bin:/usr/bin"},
         {"APPDIR=", "PATH=/tmp/.mount_Q/usr/bin:/usr/bin"}},
        {"entries inside APPDIR go, whole components only, order kept",
         {"APPDIR=/tmp/.mount_Q", "PATH=/tmp/.mount_Q/usr/bin:/usr/local/bin:/usr/bin",
          "XDG_DATA_DIRS=/tmp/.mount_Q:/tmp/.mount_Qx/share:/usr/share"},
         {"APPDIR=/tmp/.mount_Q", "PATH=/usr/local/bin:/usr/bin",
          "XDG_DATA_DIRS=/tmp/.mount_Qx/share:/usr/share"}},
        {"a trailing slash on APPDIR, relative entries kept",
         {"APPDIR=/tmp/.mount_Q/", "PATH=/tmp/.mount_Q/bin:bin:/bin"},
         {"APPDIR=/tmp/.mount_Q/", "PATH=bin:/bin"}},
        {"PATH left empty stays, as empty; the other lists go",
         {"APPDIR=/tmp/.mount_Q", "PATH=/tmp/.mount_Q/usr/bin", "LD_LIBRARY_PATH=/tmp/.mount_Q/usr/lib",
          "XDG_DATA_DIRS=/tmp/.mount_Q/usr/share:/tmp/.mount_Q"},
         {"APPDIR=/tmp/.mount_Q", "PATH="}},
        {"absent lists stay absent", {"APPDIR=/tmp/.mount_Q", "LANG=C"}, {"APPDIR=/tmp/.mount_Q", "LANG=C"}},
        {"names that merely begin alike are kept",
         {"ORVELCAST_HELPERS=1", "XPATH=/tmp/.mount_Q/bin", "APPDIR=/tmp/.mount_Q"},
         {"ORVELCAST_HELPERS=1", "XPATH=/tmp/.mount_Q/bin", "APPDIR=/tmp/.mount_Q"}},
    };
    for (const auto& c : cases) {
        Entries in = helper_variables;
        in.insert(in.end(), c.in.begin(), c.in.end());
        // Comparing whole vectors checks the order of the variables as well as their values.
        EXPECT_EQ(clean_child_environment(in), c.out) << c.what;
    }
}

// The staged file takes the target's special and group/other write bits; rwxr-xr-x always.
TEST(ReplaceInstallTarget, ModesTableAndTheFolderKeepsOnlyTheNewProgram)
{
    struct Case
    {
        unsigned target;
        unsigned expected;
    };
    // The expected mode is 0755 plus the target's bits in 07022. So 0775 gives 0755 | 0020 = 0775,
    // 02777 gives 0755 | 02000 | 0022 = 02777, and 0700 or 0644 add nothing and end as 0755.
    const Case cases[] = {{0775, 0775}, {0700, 0755}, {04755, 04755}, {0644, 0755}, {02777, 02777}};
    for (const auto& c : cases) {
        EXPECT_EQ(installed_mode(c.target), c.expected) << std::oct << c.target;
        // A new folder for each row, so no mode or file carries over from the row before.
        const test::TempDir dir("qm-replace");
        const fs::path target = dir.path() / "Quill.AppImage";
        const fs::path staged = dir.path() / ".Quill.AppImage.orvelcast-new";
        write_file(target, "old");
        write_file(staged, "new");
        ASSERT_EQ(::chmod(target.c_str(), c.target), 0);
        // The staged file starts as 0600, which is none of the expected modes, so the mode found
        // at the end must have been set by replace_install_target.
        ASSERT_EQ(::chmod(staged.c_str(), 0600), 0);
        ASSERT_TRUE(replace_install_target(staged.string(), target.string()));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(info.st_mode & 07777U, c.expected) << std::oct << c.target;
        EXPECT_EQ(read_file(target), "new");
        EXPECT_FALSE(fs::exists(staged));
    }
}

TEST(ReplaceInstallTarget, FailedRenameRemovesTheStagedFileAndLeavesTheTarget)
{
    const test::TempDir dir("qm-replace");
    const fs::path target = dir.path() / "Quill.AppImage";
    const fs::path staged = dir.path() / ".Quill.AppImage.orvelcast-new";
    // A regular file can't be renamed over a directory, which makes the rename fail even for root.
    // The inner folder shows afterwards that the target's content was left alone.
    fs::create_directories(target / "inside");
    write_file(staged, "new");
    const auto replaced = replace_install_target(staged.string(), target.string());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "couldn't replace " + target.string() + ": Is a directory");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::is_directory(target / "inside"));

    // A target without a folder is replaced in the working folder.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECT ones, which let the test run on to that line after a failure.
    fs::current_path(dir.path());
    write_file("plain", "old");
    write_file(".plain.orvelcast-new", "new");
    EXPECT_TRUE(replace_install_target(".plain.orvelcast-new", "plain"));
    EXPECT_EQ(read_file(dir.path() / "plain"), "new");
    fs::current_path(before);
}

TEST(RelaunchCommand, IsTheFixedShellLine)
{
    // The process id and the path travel as $1 and $2, after the name that becomes $0, so the
    // shell doesn't parse the path and its space needs no escaping. kill -0 sends no signal and
    // succeeds while the process exists; exec then puts the program in the shell's place under the
    // same process id.
    EXPECT_EQ(relaunch_command(4321, "/opt/Quill App.AppImage"),
              (Entries{"/bin/sh", "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"",
                       "orvelcast-relaunch", "4321", "/opt/Quill App.AppImage"}));
}

// A recording opener: its arguments, one per line, in `record`.
void recording_script(const fs::path& path, const fs::path& record)
{
    // The record's path goes into the script unquoted, so it must hold no spaces or shell
    // characters. The redirection creates the record even when there are no arguments.
    write_file(path,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record.string() + "\n");
    // The stream creates the file without execute bits, and the opener couldn't be started without
    // the owner's.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// One opener inside APPDIR and one after it on PATH: only the one the cleaned PATH finds runs, with the
// address as its one argument. What is not a web address is never handed over.
TEST(OpenDownloadPage, FindsTheOpenerOnTheCleanedPathAndOpensOnlyWebAddresses)
{
    const test::TempDir dir("qm-open-page");
    const fs::path appdir = dir.path() / "mount";
    fs::create_directories(appdir / "usr/bin");
    fs::create_directories(dir.path() / "bin");
    // Each opener writes a record of its own, so the records tell which of the two ran.
    recording_script(appdir / "usr/bin/xdg-open", dir.path() / "appdir-opener.txt");
    recording_script(dir.path() / "bin/xdg-open", dir.path() / "opener.txt");
    // The opener inside APPDIR comes first, so a search of the uncleaned PATH would find that one.
    const Entries env{"APPDIR=" + appdir.string(),
                      "PATH=" + (appdir / "usr/bin").string() + ":" + (dir.path() / "bin").string() +
                          ":/usr/bin:/bin",
                      "ORVELCAST_HELPER=interactive"};

    std::ostringstream err;
    const auto pid = open_download_page("https://quill.example/download?a=1&b=2", env, err);
    ASSERT_TRUE(pid);
    // The opener runs as a separate process; its record is complete once it has ended, so the wait
    // comes before the reading.
    const auto ended = wait_for_exit(*pid, 10s);
    ASSERT_TRUE(ended && *ended);
    EXPECT_EQ(read_file(dir.path() / "opener.txt"), "https://quill.example/download?a=1&b=2\n");
    EXPECT_FALSE(fs::exists(dir.path() / "appdir-opener.txt"));
    EXPECT_EQ(err.str(), "");

    // Removed so that its absence after the loop shows that no refused address started an opener.
    fs::remove(dir.path() / "opener.txt");
    for (const std::string url :
         {"file:///etc/passwd", "-h", "javascript:x", "http://", "ftp://quill.example/"}) {
        std::ostringstream refused;
        EXPECT_FALSE(open_download_page(url, env, refused)) << url;
        EXPECT_EQ(refused.str(),
                  "orvelcast: couldn't open " + url + ": only http and https addresses are opened\n");
    }
    // An opener started by mistake would run alongside the test, so it gets time to write its
    // record before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(dir.path() / "opener.txt"));

    // No opener on the cleaned PATH: the start's error, and the caller goes on.
    std::ostringstream missing;
    // The one PATH entry lies inside APPDIR and is removed, so the start fails although an
    // xdg-open exists there. APPDIR follows PATH here, which shows that their order in the list
    // doesn't matter.
    EXPECT_FALSE(open_download_page("https://quill.example/",
                                    {"PATH=" + (appdir / "usr/bin").string(), "APPDIR=" + appdir.string()},
                                    missing));
    EXPECT_EQ(missing.str(), "orvelcast: couldn't open https://quill.example/: could not start xdg-open: No "
                             "such file or directory\n");
}

TEST(ShutdownLine, IsOneWriteOfTheLine)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The pipe holds the line until it is read, so one thread can do both. The write end is closed
    // before the read, which turns a missing line into an end of file instead of an endless wait.
    write_shutdown_line(fds[1]);
    ::close(fds[1]);
    // Zeroed and larger than the 19 bytes expected, so the text is terminated for the string
    // comparison.
    char buffer[64] = {};
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 19);
    EXPECT_STREQ(buffer, "orvelcast:shutdown\n");
    ::close(fds[0]);
    // A closed reader costs an error, not the process (the helper ignores SIGPIPE).
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // By default SIGPIPE would end the test process at the next write; ignored, it leaves the
    // write to fail with EPIPE. The setting is process-wide, hence the restoring.
    auto* previous = ::signal(SIGPIPE, SIG_IGN);
    write_shutdown_line(fds[1]);
    ::signal(SIGPIPE, previous);
    ::close(fds[1]);
}

} // namespace
} // namespace qm::updater
