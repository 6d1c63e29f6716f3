// Runs a peer program (oscsend, oscdump, tshark) without a shell, with bounded waits on its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qm::test {

// One child process with its standard output piped to us; killed (by its own id) when dropped.
class PeerProcess
{
  public:
    // None when the program cannot be started.
    static std::optional<PeerProcess> start(const std::vector<std::string>& argv)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return std::nullopt;
        }
        return PeerProcess(pid, fds[0]);
    }

    PeerProcess(PeerProcess&& other) noexcept
        : pid_(other.pid_), fd_(other.fd_), buffer_(std::move(other.buffer_))
    {
        other.pid_ = -1;
        other.fd_ = -1;
    }
    PeerProcess& operator=(PeerProcess&&) = delete;
    ~PeerProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            (void)wait_exit(std::chrono::milliseconds(2000));
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // The next line of output (without its newline), waiting at most `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            if (!fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Everything the process writes until it closes its output, waiting at most `timeout`.
    std::string read_all(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (fill(deadline)) {
        }
        return std::exchange(buffer_, {});
    }

    // The exit code, or none when it has not ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

  private:
    PeerProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}

    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0) {
            return false;
        }
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

// Runs a program to its end (at most `timeout`) and gives its exit code and output.
struct PeerRun
{
    int exit_code = -1;
    std::string output;
};

inline std::optional<PeerRun> run_peer(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    auto process = PeerProcess::start(argv);
    if (!process) {
        return std::nullopt;
    }
    PeerRun run;
    run.output = process->read_all(timeout);
    const auto code = process->wait_exit(timeout);
    if (!code) {
        return std::nullopt;
    }
    run.exit_code = *code;
    return run;
}

} // namespace qm::test
