// The quillmarsh executable as a service manager runs it: fresh folder, SIGTERM or SIGINT, exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

#include "app_test_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;
using qm::test::log_text;
using qm::test::read_text;
using qm::test::ScratchDir;
using qm::test::wait_for_log;
using qm::test::write_text;

// A started quillmarsh with `dir` as its configuration root; stdout and stderr go to files there.
std::optional<qm::test::ChildProcess> start_child(const ScratchDir& dir,
                                                  const std::vector<std::string>& extra_env = {})
{
    return qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(), extra_env);
}

TEST(QuillmarshProcess, RunsOnAFreshFolderAndShutsDownWithItsSavesOnSigtermOrSigint)
{
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        ScratchDir dir;
        const auto folder = dir / "QuillmarshViewerPro";
        auto child = start_child(dir);
        ASSERT_TRUE(child);
        ASSERT_TRUE(wait_for_log(folder / "logs", "Quillmarsh Viewer running", 30s)) << child->stderr_text();
        // The first run wrote the fresh settings before anything else read them.
        ASSERT_TRUE(deserialize_settings(read_text(folder / "settings.json")));
        std::filesystem::remove(folder / "settings.json"); // so that the shutdown save shows

        child->signal(number);
        EXPECT_EQ(child->wait_exit(30s), 0) << child->stderr_text();
        const auto log = log_text(folder / "logs");
        EXPECT_NE(log.find(fmt::format("Received signal {}; shutting down", number)), std::string::npos)
            << log;
        EXPECT_EQ(log.find("shutdown saves failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to save"), std::string::npos) << log;
        auto saved = deserialize_settings(read_text(folder / "settings.json"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, default_settings());
        EXPECT_TRUE(std::filesystem::exists(folder / "state.json"));
        EXPECT_EQ(read_text(folder / "midi_mapping.json"), "[]");
        EXPECT_EQ(child->stderr_text().find("Error"), std::string::npos) << child->stderr_text();
    }
}

TEST(QuillmarshProcess, AMalformedSettingsFileEndsWithStatusOneAndLeavesTheFile)
{
    ScratchDir dir;
    const auto folder = dir / "QuillmarshViewerPro";
    std::filesystem::create_directories(folder);
    const std::string broken = "{\n  \"ltc_enabled\": yes\n}";
    write_text(folder / "settings.json", broken);
    auto child = start_child(dir);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait_exit(30s), 1);
    const auto err = child->stderr_text();
    EXPECT_NE(err.find("Error: expected value at line 2 column"), std::string::npos) << err;
    EXPECT_EQ(read_text(folder / "settings.json"), broken);
    const auto log = log_text(folder / "logs");
    EXPECT_EQ(log.find("Starting BRV processing thread"), std::string::npos) << log;
}

TEST(QuillmarshProcess, HelperModeWritesNothing)
{
    ScratchDir dir;
    auto child = start_child(dir, {"ORVELCAST_HELPER="});
    ASSERT_TRUE(child);
    // A background helper without a feed address: its check fails, it says so and ends with 0.
    EXPECT_EQ(child->wait_exit(30s), 0);
    EXPECT_NE(child->stderr_text().find("orvelcast: couldn't reach the update server: "), std::string::npos)
        << child->stderr_text();
    EXPECT_FALSE(std::filesystem::exists(dir / "QuillmarshViewerPro"));
}

// Puts this test process (and the children it starts) into a mount namespace of its own, so it may
// mount a small tmpfs. False where the system does not allow it.
bool private_mounts()
{
    static const bool done =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
}

// Writes into `folder` until the file system refuses more, then fills the free room at the end of
// the files already there (the log file's last page would take a few more lines).
void fill_file_system(const std::filesystem::path& folder)
{
    const auto fill = [](const std::filesystem::path& file, std::size_t block_size) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        const std::string block(block_size, 'x');
        for (int i = 0; i < 100'000 && out.write(block.data(), static_cast<std::streamsize>(block.size()));
             ++i) {
            out.flush();
        }
    };
    fill(folder / "filler", 4096);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "logs") {
            fill(entry.path(), 1);
        }
    }
}

TEST(QuillmarshProcess, AFullDiskReachesStderrAndTheExitStatusAndKeepsTheFiles)
{
    if (!private_mounts()) {
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    }
    ScratchDir dir;
    const auto folder = dir / "QuillmarshViewerPro";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    auto child = start_child(dir);
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_log(folder / "logs", "Quillmarsh Viewer running", 30s)) << child->stderr_text();
    const std::string settings = read_text(folder / "settings.json");
    fill_file_system(folder);

    child->signal(SIGTERM);
    EXPECT_EQ(child->wait_exit(30s), 1) << child->stderr_text();
    const auto err = child->stderr_text();
    EXPECT_NE(err.find("ERROR QuillmarshViewer3: Failed to save settings: " +
                       (folder / "settings.json").string() + ": No space left on device"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("shutdown saves failed"), std::string::npos) << err;
    // What was stored before is still whole, and no half-written temporary file is left.
    EXPECT_EQ(read_text(folder / "settings.json"), settings);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
    ::umount(folder.c_str());
}

} // namespace
} // namespace qm::app
