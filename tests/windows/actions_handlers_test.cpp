// The Actions window's handlers: the export posted to the event loop with its checks, Clear History and
// Clear Cache in a temporary configuration folder.
#include "windows/actions/actions_handlers.hpp"

#include "logging/log.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <QCoreApplication>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

namespace fs = std::filesystem;
using qm::test::read_text;
using qm::test::write_text;

// Two plays of deck 1 in UTC, 10:00:00 and 10:30:00 on 2026-03-14, in the log's own format.
constexpr const char* kLog =
    R"({"title":"One","artist":"A","album":"X","event":"track_changed_deck_1","timestamp":1773482400000})"
    "\n"
    R"({"title":"Two","artist":"B","album":"Y","event":"track_changed_deck_1","timestamp":1773484200000})"
    "\n";

// Inside the namespace the _readonly test gives (QM_PRIVATE_MOUNTS=1).
bool private_mounts()
{
    return std::getenv("QM_PRIVATE_MOUNTS") != nullptr;
}

// A read-only bind mount of `folder` over itself; false when it cannot be made.
bool mount_read_only(const fs::path& folder)
{
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// `folder` made unwritable: by its mode, or, for root, by a read-only mount in the test's namespace.
bool make_read_only(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) != 0) {
        return true;
    }
    fs::permissions(folder, fs::perms::owner_all);
    return private_mounts() && mount_read_only(folder);
}

void undo_read_only(const fs::path& folder)
{
    if (private_mounts()) {
        ::umount2(folder.c_str(), MNT_DETACH);
    }
    fs::permissions(folder, fs::perms::owner_all);
}

class ActionsHandlers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qm::test::gui_app();
        ::setenv("TZ", "UTC", 1);
        project_->track_log = dir_.path() / "track_log.jsonl";
        project_->config_dir = dir_.path();
        project_->dialogs = dialogs_;
        write_text(project_->track_log, kLog);
    }

    // The export as the window starts it, then the turns of the loop that run it.
    void export_between(const project::LocalDateTime& start, const project::LocalDateTime& end)
    {
        start_track_history_export(project_, start, end);
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log_.lines()) {
            if (line.rfind("error ", 0) == 0 || line.rfind("warning ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    qm::test::TempDir dir_;
    std::shared_ptr<qm::test::ScriptedFileDialogs> dialogs_ =
        std::make_shared<qm::test::ScriptedFileDialogs>();
    std::shared_ptr<project::ProjectTaskContext> project_ = std::make_shared<project::ProjectTaskContext>();
    qm::test::LogCapture log_{{log::logger()}};
};

// The handler copies both ends and returns before the dialog: a start changed afterwards is not seen.
TEST_F(ActionsHandlers, ExportIsPostedAndReturnsBeforeTheDialog)
{
    dialogs_->answers.push_back(dir_.path() / "out.csv");
    project::LocalDateTime start{2026, 3, 14, 9, 0, 0};
    const project::LocalDateTime end{2026, 3, 14, 11, 0, 0};
    start_track_history_export(project_, start, end);
    start.year = 3000;
    EXPECT_EQ(dialogs_->count("save"), 0u);
    for (int i = 0; i < 10 && dialogs_->count("save") == 0; ++i) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(dialogs_->count("save"), 1u);
    EXPECT_EQ(dialogs_->shown[0].request.filters.at(0).name, "CSV Files");
    const std::string csv = read_text(dir_.path() / "out.csv");
    EXPECT_NE(csv.find("One,A,X,2026-03-14 10:00:00,2026-03-14 10:30:00,00:30:00"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Two,B,Y,2026-03-14 10:30:00,2026-03-14 11:00:00,00:30:00"), std::string::npos) << csv;
}

// The period's checks, before any dialog.
TEST_F(ActionsHandlers, ExportChecksThePeriod)
{
    struct Case
    {
        const char* name;
        project::LocalDateTime start;
        project::LocalDateTime end;
        std::size_t dialogs;
        std::vector<std::string> errors;
    };
    const project::LocalDateTime at_ten{2026, 3, 14, 10, 0, 0};
    const Case cases[] = {
        {"equal ends", at_ten, at_ten, 1, {}},
        {"start a second after the end",
         {2026, 3, 14, 10, 0, 1},
         at_ten,
         0,
         {"error Export playlist: start is after end"}},
        {"31 April",
         {2026, 4, 31, 10, 0, 0},
         {2026, 5, 1, 0, 0, 0},
         0,
         {"error Export playlist: invalid start/end DateTime fields"}},
        {"all 0 (never shown)",
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         0,
         {"error Export playlist: invalid start/end DateTime fields"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_->shown.clear();
        dialogs_->answers = {dir_.path() / "equal.csv"};
        (void)log_.lines();
        qm::test::LogCapture capture{{log::logger()}};
        export_between(c.start, c.end);
        EXPECT_EQ(dialogs_->count("save"), c.dialogs);
        std::vector<std::string> seen;
        for (const std::string& line : capture.lines()) {
            if (line.rfind("error ", 0) == 0) {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(seen, c.errors);
    }
    // The play at exactly 10:00:00 is in a period of one instant.
    EXPECT_NE(read_text(dir_.path() / "equal.csv").find("One,A,X"), std::string::npos);
}

// A folder the export may not write into: the error names the file, the log stays as it was.
TEST_F(ActionsHandlers, ExportToAnUnwritableFolderNamesTheFile)
{
    const fs::path locked = dir_.path() / "locked";
    fs::create_directories(locked);
    if (!make_read_only(locked)) {
        GTEST_SKIP() << "no read-only folder here (root outside a namespace of its own)";
    }
    qm::test::LogCapture capture{{log::logger()}};
    dialogs_->answers = {locked / "out.csv"};
    export_between({2026, 3, 14, 9, 0, 0}, {2026, 3, 14, 11, 0, 0});
    bool named = false;
    for (const std::string& line : capture.lines()) {
        named =
            named || (line.rfind("error Failed to write CSV to " + (locked / "out.csv").string(), 0) == 0);
    }
    EXPECT_TRUE(named);
    EXPECT_FALSE(fs::exists(locked / "out.csv"));
    EXPECT_EQ(read_text(project_->track_log), kLog);
    undo_read_only(locked);
}

TEST_F(ActionsHandlers, ClearHistoryEmptiesTheLogFile)
{
    clear_track_history(*project_);
    EXPECT_EQ(read_text(project_->track_log), "");
}

// Each case builds its cache/ in a fresh configuration folder; the counts, the lines and what is left.
TEST_F(ActionsHandlers, ClearCacheTable)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& config, const fs::path& outside)> build;
        int removed;
        int failed;
        std::string line;
    };
    const Case cases[] = {
        {"empty", [](const fs::path& c, const fs::path&) { fs::create_directories(c / "cache"); }, 0, 0,
         "info Cleared cache: 0 removed, 0 failed"},
        {"files and a subfolder, each counted once",
         [](const fs::path& c, const fs::path&) {
             fs::create_directories(c / "cache" / "folder" / "deeper");
             write_text(c / "cache" / "folder" / "deeper" / "k.bg", "b");
             write_text(c / "cache" / "k.rwf", "w");
             write_text(c / "cache" / "k.cues", "c");
         },
         3, 0, "info Cleared cache: 3 removed, 0 failed"},
        {"a link to an outside folder",
         [](const fs::path& c, const fs::path& outside) {
             fs::create_directories(c / "cache");
             fs::create_directory_symlink(outside, c / "cache" / "link");
             fs::create_symlink(c / "nowhere", c / "cache" / "dangling");
         },
         2, 0, "info Cleared cache: 2 removed, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::TempDir config;
        qm::test::TempDir outside;
        write_text(outside.path() / "kept.rwf", "k");
        c.build(config.path(), outside.path());
        qm::test::LogCapture capture{{log::logger()}};
        const CacheClearing done = clear_cache(config.path());
        EXPECT_EQ(done.removed, c.removed);
        EXPECT_EQ(done.failed, c.failed);
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back(), c.line);
        EXPECT_TRUE(fs::is_directory(config.path() / "cache"));
        EXPECT_TRUE(fs::is_empty(config.path() / "cache"));
        EXPECT_EQ(read_text(outside.path() / "kept.rwf"), "k");
    }

    // A missing cache folder, and no configuration folder at all: an ERROR, nothing removed.
    qm::test::TempDir config;
    write_text(config.path() / "settings.json", "{}");
    {
        qm::test::LogCapture capture{{log::logger()}};
        const CacheClearing done = clear_cache(config.path());
        EXPECT_EQ(done.removed + done.failed, 0);
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].rfind(
                      "error Clear cache: cannot read " + (config.path() / "cache").string() + ": ", 0),
                  0u)
            << capture.lines()[0];
        EXPECT_TRUE(fs::exists(config.path() / "settings.json"));
    }
    {
        qm::test::LogCapture capture{{log::logger()}};
        clear_cache(std::nullopt);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"error Clear cache: no config directory"});
    }
}

// Run by ctest inside `unshare -rm` (QM_PRIVATE_MOUNTS=1): an entry on a read-only bind mount cannot go;
// it is a WARN and counted failed, and the rest still goes.
TEST_F(ActionsHandlers, ClearCacheCountsAnEntryItCannotRemove)
{
    if (!private_mounts()) {
        GTEST_SKIP() << "needs its own mount namespace (the _readonly test runs it in one)";
    }
    qm::test::TempDir config;
    const fs::path locked = config.path() / "cache" / "locked";
    fs::create_directories(locked);
    write_text(locked / "k.rwf", "w");
    write_text(config.path() / "cache" / "free.bg", "b");
    ASSERT_TRUE(mount_read_only(locked)) << std::strerror(errno);
    qm::test::LogCapture capture{{log::logger()}};
    const CacheClearing done = clear_cache(config.path());
    EXPECT_EQ(done.removed, 1);
    EXPECT_EQ(done.failed, 1);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("warning Clear cache: could not remove " + locked.string() + ": ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "info Cleared cache: 1 removed, 1 failed");
    EXPECT_FALSE(fs::exists(config.path() / "cache" / "free.bg"));
    EXPECT_TRUE(fs::exists(locked / "k.rwf"));
    ::umount2(locked.c_str(), MNT_DETACH);
}

} // namespace
} // namespace qm::windows
