// Child processes of a test: started without a shell, their output in files or read through a pipe,
// waited for with bounds, and ended by their own id when dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

class ChildProcess
{
  public:
    struct Options
    {
        // None: this process's environment. A given one also gets this process's sanitizer options
        // (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) unless it sets them.
        std::optional<std::vector<std::string>> environment;
        // The file that takes standard output, and standard error unless `errors` names another. Empty:
        // standard output comes through a pipe (read_line, read_all) and standard error is dropped, so
        // that a peer's warnings never mix with what a test parses.
        std::filesystem::path output;
        std::filesystem::path errors;
        // The file (or FIFO) standard input reads; empty: /dev/null.
        std::filesystem::path input;
    };

    // argv[0] is looked up on PATH. None when the program cannot be started.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const Options& options = {});
    // Standard output and error both into `output`.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::filesystem::path& output);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // stop(): a test that fails half-way leaves no process behind.
    ~ChildProcess();

    void signal(int number);
    pid_t pid() const { return pid_; }

    // The wait status (WIFEXITED, WTERMSIG, ...), or none when the process has not ended within `timeout`.
    std::optional<int> wait_status(std::chrono::milliseconds timeout);
    // The exit code (128 + the signal for a killed process), or none when it has not ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL once `grace` has passed; the exit code (128 + the signal when killed).
    std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // The next line of piped output (without its newline), waiting at most `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Everything the process writes to the pipe until it closes it, waiting at most `timeout`.
    std::string read_all(std::chrono::milliseconds timeout);

    // What the process has written so far to the file that takes its standard error.
    std::string stderr_text() const;

  private:
    ChildProcess(pid_t pid, int fd, std::filesystem::path errors);
    bool fill(std::chrono::steady_clock::time_point deadline);
    void close_pipe();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int fd_ = -1;
    std::string buffer_;
    std::filesystem::path errors_;
};

// How a program run to its end went.
struct ChildRun
{
    int exit_code = -1;
    std::string output;
};

// Runs a program to its end, its standard output through a pipe (standard error dropped). None when it
// cannot start or has not ended within `timeout` (it is then ended).
std::optional<ChildRun> run_to_end(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same with standard output and error in the file `output`, which `ChildRun::output` then holds.
std::optional<ChildRun> run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& output,
                                   std::chrono::milliseconds timeout);

// Runs `work` in a forked copy of this process and waits for it (at most `timeout`, then it is killed):
// true when it returned true. For a large fixture (say a project file of 100,000 cues) made before a
// test measures this process's memory: its peak never reaches this process's heap. Call it before the
// test starts threads of its own.
bool run_in_child(const std::function<bool()>& work,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace qm::test
