// Atomic saves: bytes replaced whole, modes kept, symlinks followed, refusals and failures leave no trace.
#include "state/atomic_file.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicSave, CreatesWithTheRequestedModeAndKeepsAnExistingMode)
{
    test::ScratchDir dir;
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(save_file_atomically(dir / "shared", "a"));
    ASSERT_TRUE(save_file_atomically(dir / "private", "b", kModePrivate));
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir / "shared"), 0644u);
    EXPECT_EQ(mode_of(dir / "private"), 0600u);

    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0640), 0);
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
    ASSERT_EQ(::chmod((dir / "real" / "settings.json").c_str(), 0604), 0);
    std::filesystem::create_symlink("real/settings.json", dir / "link1");
    std::filesystem::create_symlink(dir / "link1", dir / "link2");

    ASSERT_TRUE(save_file_atomically(dir / "link2", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link1"));
    EXPECT_EQ(test::read_text(dir / "real" / "settings.json"), "new");
    EXPECT_EQ(mode_of(dir / "real" / "settings.json"), 0604u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link1", "link2", "real"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);

    // A link whose target does not exist yet creates the target.
    std::filesystem::create_symlink("real/fresh.json", dir / "dangling");
    ASSERT_TRUE(save_file_atomically(dir / "dangling", "x", kModePrivate));
    EXPECT_EQ(test::read_text(dir / "real" / "fresh.json"), "x");
    EXPECT_EQ(mode_of(dir / "real" / "fresh.json") & 0077, 0u);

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
    SaveStage stage = SaveStage::kWrite;
    auto result = save_file_atomically(path, "lost", kModeShared, &stage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Permission denied (os error 13)");
    EXPECT_EQ(stage, SaveStage::kCreate);
    EXPECT_EQ(test::read_text(path), "keep");
    EXPECT_EQ(mode_of(path), 0444u);

    // The rename fails (a folder is in the way) after the temporary file was written.
    std::filesystem::create_directory(dir / "folder");
    test::write_text(dir / "folder" / "inner", "x");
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
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 20;
    when.tm_min = 15;
    when.tm_sec = 2;
    when.tm_isdst = -1;
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));

    test::LogCapture capture;
    auto moved = move_to_backups(dir / "state.json", dir / "backups", now);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "backups" / "state-20260314_201502.json");
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    EXPECT_EQ(test::read_text(*moved), "bad");

    // The same second again does not overwrite the first backup.
    test::write_text(dir / "state.json", "worse");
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

} // namespace
} // namespace qm
