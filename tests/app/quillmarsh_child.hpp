// Running the quillmarsh executable from a test: a child with its own configuration folder, and its log.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::app::test {

inline std::string read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A started quillmarsh whose configuration root (XDG_CONFIG_HOME and HOME) is `root`; stdout and stderr
// go to files there. Dropping it kills a process that has not been waited for.
class QuillmarshChild
{
  public:
    explicit QuillmarshChild(const std::filesystem::path& root, std::vector<std::string> extra_env = {})
    {
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + root.string(), "HOME=" + root.string(),
                                     "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + root.string(),
                                     "PATH=/usr/bin:/bin"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = QM_QUILLMARSH;
        char* argv[] = {program.data(), nullptr};
        err_path_ = root / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (root / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    QuillmarshChild(const QuillmarshChild&) = delete;
    QuillmarshChild& operator=(const QuillmarshChild&) = delete;
    ~QuillmarshChild()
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
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string stderr_text() const { return read_whole_file(err_path_); }

  private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool reaped_ = false;
    std::filesystem::path err_path_;
};

// Every quillmarsh.log.* file of the logs folder, concatenated.
inline std::string log_text(const std::filesystem::path& logs)
{
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec)) {
        if (entry.path().filename().string().rfind("quillmarsh.log.", 0) == 0) {
            text += read_whole_file(entry.path());
        }
    }
    return text;
}

// Polls the log until it holds `text`; false after `limit`.
inline bool wait_for_log(const std::filesystem::path& logs, const std::string& text,
                         std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log_text(logs).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace qm::app::test
