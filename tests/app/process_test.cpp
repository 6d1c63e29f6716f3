// The quillmarsh executable as a service manager runs it: fresh folder, SIGTERM or SIGINT, exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_test_support.hpp"
#include "state/settings.hpp"

extern char** environ;

namespace qm::app {
namespace {

using namespace std::chrono_literals;
using qm::test::read_file;
using qm::test::ScratchDir;
using qm::test::write_file;

// A started quillmarsh with its own configuration folder; stdout and stderr go to files.
class Child
{
  public:
    Child(const ScratchDir& dir, std::vector<std::string> extra_env = {})
    {
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.path().string(), "HOME=" + dir.path().string(),
                                     "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path().string(),
                                     "PATH=/usr/bin:/bin"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = QM_QUILLMARSH;
        char* argv[] = {program.data(), nullptr};
        err_path_ = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (spawned_ && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool spawned() const { return spawned_; }
    void signal(int number) { ::kill(pid_, number); }

    // The exit status, or -1 when the process did not end in time (or ended by a signal).
    int wait_exit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    std::string stderr_text() const { return read_file(err_path_); }

  private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool reaped_ = false;
    std::filesystem::path err_path_;
};

std::string log_text(const std::filesystem::path& logs)
{
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec)) {
        if (entry.path().filename().string().rfind("quillmarsh.log.", 0) == 0) {
            text += read_file(entry.path());
        }
    }
    return text;
}

// Polls the log until it holds `text`; false after `limit`.
bool wait_for_log(const std::filesystem::path& logs, const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log_text(logs).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(QuillmarshProcess, RunsOnAFreshFolderAndShutsDownWithItsSavesOnSigtermOrSigint)
{
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        ScratchDir dir;
        const auto folder = dir / "QuillmarshViewerPro";
        Child child(dir);
        ASSERT_TRUE(child.spawned());
        ASSERT_TRUE(wait_for_log(folder / "logs", "Quillmarsh Viewer running", 30s)) << child.stderr_text();
        // The first run wrote the fresh settings before anything else read them.
        ASSERT_TRUE(deserialize_settings(read_file(folder / "settings.json")));
        std::filesystem::remove(folder / "settings.json"); // so that the shutdown save shows

        child.signal(number);
        EXPECT_EQ(child.wait_exit(30s), 0) << child.stderr_text();
        const auto log = log_text(folder / "logs");
        EXPECT_NE(log.find(fmt::format("Received signal {}; shutting down", number)), std::string::npos)
            << log;
        EXPECT_EQ(log.find("shutdown saves failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to save"), std::string::npos) << log;
        auto saved = deserialize_settings(read_file(folder / "settings.json"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, default_settings());
        EXPECT_TRUE(std::filesystem::exists(folder / "state.json"));
        EXPECT_EQ(read_file(folder / "midi_mapping.json"), "[]");
        EXPECT_EQ(child.stderr_text().find("Error"), std::string::npos) << child.stderr_text();
    }
}

TEST(QuillmarshProcess, AMalformedSettingsFileEndsWithStatusOneAndLeavesTheFile)
{
    ScratchDir dir;
    const auto folder = dir / "QuillmarshViewerPro";
    std::filesystem::create_directories(folder);
    const std::string broken = "{\n  \"ltc_enabled\": yes\n}";
    write_file(folder / "settings.json", broken);
    Child child(dir);
    ASSERT_TRUE(child.spawned());
    EXPECT_EQ(child.wait_exit(30s), 1);
    const auto err = child.stderr_text();
    EXPECT_NE(err.find("Error: expected value at line 2 column"), std::string::npos) << err;
    EXPECT_EQ(read_file(folder / "settings.json"), broken);
    const auto log = log_text(folder / "logs");
    EXPECT_EQ(log.find("Starting BRV processing thread"), std::string::npos) << log;
}

TEST(QuillmarshProcess, HelperModeWritesNothing)
{
    ScratchDir dir;
    Child child(dir, {"ORVELCAST_HELPER="});
    ASSERT_TRUE(child.spawned());
    EXPECT_EQ(child.wait_exit(30s), 1); // the updater stand-in's status
    EXPECT_FALSE(std::filesystem::exists(dir / "QuillmarshViewerPro"));
}

} // namespace
} // namespace qm::app
