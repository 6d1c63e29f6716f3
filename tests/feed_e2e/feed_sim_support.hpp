// Running the feed simulator (and small Python snippets beside it) from a test: child processes
// with bounded waits, scratch folders and whole-file reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace qm::test {

// Debian's interpreter: python3-msgpack is installed for it, not for any other python on PATH.
inline const std::string kPython = "/usr/bin/python3";
inline const std::filesystem::path kFeedSimDir = std::filesystem::path(QM_SOURCE_DIR) / "tools" / "feed-sim";
inline const std::string kFeedSim = (kFeedSimDir / "feed-sim").string();

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class ScratchDir
{
  public:
    explicit ScratchDir(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::filesystem::path& path)
{
    const auto bytes = read_bytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// One child process (no shell) with its standard output and error in a log file. Dropping it
// ends the process: SIGTERM, then SIGKILL when it has not gone within two seconds.
class ChildProcess
{
  public:
    // None when the program cannot be started.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::filesystem::path& log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return std::nullopt;
        }
        return ChildProcess(pid);
    }

    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept
    {
        if (this != &other) {
            terminate();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~ChildProcess() { terminate(); }

    // The exit code (128 + signal for a killed process), or none when it has not ended in time.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) {
                pid_ = -1;
                return r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    bool running() const { return pid_ > 0; }

    void terminate()
    {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::milliseconds(2000)) && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Runs a program to its end: its exit code, or none when it could not start or outlived `timeout`
// (it is then killed).
inline std::optional<int> run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log,
                                     std::chrono::milliseconds timeout)
{
    auto child = ChildProcess::start(argv, log);
    if (!child) {
        return std::nullopt;
    }
    return child->wait_exit(timeout);
}

// Whether the simulator can run here: the interpreter exists and imports msgpack.
inline bool python_has_msgpack(const std::filesystem::path& scratch)
{
    const auto rc = run_to_end({kPython, "-B", "-c", "import msgpack"}, scratch / "python-probe.log",
                               std::chrono::seconds(20));
    return rc && *rc == 0;
}

} // namespace qm::test
