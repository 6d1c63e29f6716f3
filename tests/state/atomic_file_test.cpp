// Atomic saves: bytes replaced whole, modes kept, symlinks followed, refusals and failures leave no trace.
#include "state/atomic_file.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace qm {
namespace {

// Runs the atomic save, the move to backups and the clean-up of leftover temporary files against
// real files in scratch folders, then looks at what is left: contents, permission bits, links and
// folder listings. The listings matter as much as the results, because a forgotten temporary file
// shows up nowhere else. This helper gives the permission bits the tests compare, including the
// set-id and sticky bits. It follows symlinks, and if stat fails it records a test failure and
// returns 0.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicSave, CreatesWithTheRequestedModeAndKeepsAnExistingMode)
{
    test::ScratchDir dir;
    // The umask belongs to the whole process. It is fixed here so that the shared mode comes out
    // as 0644 whatever the caller's setting, and put back after the two saves.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(save_file_atomically(dir / "shared", "a"));
    ASSERT_TRUE(save_file_atomically(dir / "private", "b", kModePrivate));
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir / "shared"), 0644u);
    EXPECT_EQ(mode_of(dir / "private"), 0600u);

    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0640), 0);
    // The private mode is asked for, yet 0640 must survive: the mode argument counts for new
    // files, not for ones being replaced.
    ASSERT_TRUE(save_file_atomically(dir / "shared", "new bytes", kModePrivate));
    EXPECT_EQ(mode_of(dir / "shared"), 0640u);
    EXPECT_EQ(test::read_text(dir / "shared"), "new bytes");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"private", "shared"}));
}

TEST(AtomicSave, FollowsSymlinksToTheirTarget)
{
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    test::write_text(dir / "real" / "settings.json", "old");
    // An unusual mode, so finding it after the save shows that it was carried over from the old
    // file and not set afresh.
    ASSERT_EQ(::chmod((dir / "real" / "settings.json").c_str(), 0604), 0);
    // A relative target is resolved from the folder of the link, not from the working directory.
    // link2 adds a second, absolute step, so the save has to walk a chain.
    std::filesystem::create_symlink("real/settings.json", dir / "link1");
    std::filesystem::create_symlink(dir / "link1", dir / "link2");

    ASSERT_TRUE(save_file_atomically(dir / "link2", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link1"));
    EXPECT_EQ(test::read_text(dir / "real" / "settings.json"), "new");
    EXPECT_EQ(mode_of(dir / "real" / "settings.json"), 0604u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link1", "link2", "real"}));
    // One entry means that no temporary file stayed beside the real target, where a look at the
    // links' folder would miss it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);

    // A link whose target does not exist yet creates the target.
    std::filesystem::create_symlink("real/fresh.json", dir / "dangling");
    ASSERT_TRUE(save_file_atomically(dir / "dangling", "x", kModePrivate));
    EXPECT_EQ(test::read_text(dir / "real" / "fresh.json"), "x");
    // The umask is not fixed here and may clear further bits, so the check is limited to group and
    // others having no access.
    EXPECT_EQ(mode_of(dir / "real" / "fresh.json") & 0077, 0u);

    // A link to itself can never be resolved; the save must give up with an error instead of
    // walking on for ever.
    std::filesystem::create_symlink("loop", dir / "loop");
    auto looped = save_file_atomically(dir / "loop", "x");
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
}

TEST(AtomicSave, RefusalsAndFailuresLeaveTheTargetAndNoTemporaryFile)
{
    test::ScratchDir dir;
    const auto path = dir / "file";
    test::write_text(path, "keep");

    // No write bit: refused even for a privileged user.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Starts at the other value, so that kCreate below proves the call has set it.
    SaveStage stage = SaveStage::kWrite;
    // A rename needs write permission on the folder, not on the file it replaces. Without a check
    // of the file's own mode, this save would succeed and the read-only file would be gone.
    auto result = save_file_atomically(path, "lost", kModeShared, &stage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Permission denied (os error 13)");
    EXPECT_EQ(stage, SaveStage::kCreate);
    EXPECT_EQ(test::read_text(path), "keep");
    EXPECT_EQ(mode_of(path), 0444u);

    // The rename fails (a folder is in the way) after the temporary file was written.
    std::filesystem::create_directory(dir / "folder");
    test::write_text(dir / "folder" / "inner", "x");
    // stage still holds kCreate from the refusal above, so kWrite again shows a fresh result.
    result = save_file_atomically(dir / "folder", "lost", kModeShared, &stage);
    ASSERT_FALSE(result);
    EXPECT_EQ(stage, SaveStage::kWrite);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "folder"}));

    result = save_file_atomically(dir / "none" / "file", "lost");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(Backups, UnreadableFileMovesAsideWithATimestamp)
{
    test::ScratchDir dir;
    test::write_text(dir / "state.json", "bad");
    std::tm when{};
    // tm counts years from 1900 and months from 0, so month 2 is March and appears as 03 in the
    // backup name.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 20;
    when.tm_min = 15;
    when.tm_sec = 2;
    when.tm_isdst = -1;
    // mktime takes the fields as local time, and -1 above lets it work out daylight saving. The
    // name is expected to show the same 20:15:02, so backups are stamped in local time in any time
    // zone.
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));

    test::LogCapture capture;
    auto moved = move_to_backups(dir / "state.json", dir / "backups", now);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "backups" / "state-20260314_201502.json");
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    EXPECT_EQ(test::read_text(*moved), "bad");

    // The same second again does not overwrite the first backup.
    test::write_text(dir / "state.json", "worse");
    // The same time gives the same name, which is taken, so a counter goes in before the
    // extension.
    moved = move_to_backups(dir / "state.json", dir / "backups", now);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, dir / "backups" / "state-20260314_201502-2.json");
    EXPECT_EQ(test::read_text(dir / "backups" / "state-20260314_201502.json"), "bad");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].text, "Moved unreadable file " + (dir / "state.json").string() + " to " +
                                 (dir / "backups" / "state-20260314_201502.json").string());
}

TEST(InterruptedSaves, OnlyTheSaveTemporaryNamesAreRemoved)
{
    struct Case
    {
        const char* name;
        bool removed;
    };
    // A match is a dot, a target name of at least one character, ".tmp-", and then exactly eight
    // lower-case letters or digits up to the end. The rows marked false each break one part of
    // this.
    const Case cases[] = {
        {".settings.json.tmp-a1b2c3d4", true},
        {".state.json.tmp-zzzzzzzz", true},
        {".midi_mapping.json.tmp-00000000", true},
        {".x.tmp-abcdefgh", true},
        {"settings.json", false},
        {"state.json", false},
        {"settings.json.tmp-a1b2c3d4", false},   // no leading dot
        {".settings.json.tmp-a1b2c3d", false},   // suffix too short
        {".settings.json.tmp-a1b2c3d45", false}, // suffix too long
        {".settings.json.tmp-A1B2C3D4", false},  // upper case is never generated
        {".settings.json.tmp-a1b2c3d_", false},  // neither is punctuation
        {".settings.json.tmp_a1b2c3d4", false},  // another mark
        {".settings.json.tmp-a1b2c3d4.bak", false},
        {"..tmp-abcdefgh", false}, // no target name
        {".tmp-abcdefgh", false},
        {".hidden", false},
    };
    test::ScratchDir dir;
    // The table serves twice: the name check is tested on its own, and the same names become files
    // for the clean-up below.
    for (const Case& c : cases) {
        EXPECT_EQ(is_save_temporary_name(c.name), c.removed) << c.name;
        test::write_text(dir / c.name, "x");
    }
    // Matching names that are not regular files stay, as does everything in subfolders.
    std::filesystem::create_directory(dir / ".folder.tmp-abcdefgh");
    std::filesystem::create_directory(dir / "backups");
    test::write_text(dir / "backups" / ".state.json.tmp-abcdefgh", "x");
    // Its target is an ordinary file that must survive too: neither the link nor what it points to
    // may be removed.
    std::filesystem::create_symlink(dir / "settings.json", dir / ".link.tmp-abcdefgh");

    test::LogCapture capture;
    remove_interrupted_save_temporaries(dir.path());

    std::vector<std::string> expected_infos;
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
        if (c.removed) {
            expected_infos.push_back("Removed " + (dir / c.name).string() + ", left by an interrupted save");
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".folder.tmp-abcdefgh"));
    EXPECT_TRUE(std::filesystem::exists(dir / "backups" / ".state.json.tmp-abcdefgh"));
    // exists would follow the link and report on settings.json, so the link itself is asked for.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".link.tmp-abcdefgh"));
    EXPECT_EQ(test::read_text(dir / "settings.json"), "x");

    std::vector<std::string> infos;
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.level, spdlog::level::info) << line.text;
        infos.push_back(line.text);
    }
    // A directory listing has no fixed order, so both lists are sorted before they are compared.
    std::sort(infos.begin(), infos.end());
    std::sort(expected_infos.begin(), expected_infos.end());
    EXPECT_EQ(infos, expected_infos);

    // A folder that does not exist is no error.
    remove_interrupted_save_temporaries(dir / "missing");
}

} // namespace
} // namespace qm
