// Child processes of a test: started without a shell, their output in files or read through a pipe.
#include "support/child_process.hpp"

#include "support/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

// POSIX leaves this declaration to the program; start() hands it to the child unchanged when the
// options carry no environment.
extern char** environ;

namespace qm::test {
namespace {

// Builds the null-terminated pointer array that the spawn call expects. The pointers borrow from
// `texts`, which must outlive the result and stay unmodified.
std::vector<char*> c_strings(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& text : texts) {
        out.push_back(const_cast<char*>(text.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// A given environment with this process's sanitizer options added (unless it sets them itself), so a
// child of a sanitizer build runs with the same options and suppressions as the test.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment)
{
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        // The "=" is part of the prefix so that only the exact name counts as set:
        // "ASAN_OPTIONS_X=1" does not hide "ASAN_OPTIONS".
        const std::string prefix = std::string(name) + "=";
        const bool set = std::any_of(environment.begin(), environment.end(),
                                     [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (value != nullptr && !set) {
            environment.push_back(prefix + value);
        }
    }
    return environment;
}

// Folds a raw wait status into one number as shells do: exit(3) gives 3, and death by SIGTERM (15)
// gives 143.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// The file actions run in the child in the order they are added. An empty `output` selects the
// pipe, with stderr discarded; otherwise stdout goes to that file.
std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty()) {
        return std::nullopt;
    }
    int pipe_fds[2] = {-1, -1};
    const bool piped = options.output.empty();
    // Close-on-exec keeps both pipe ends out of the child; the dup2 below makes a stdout copy that
    // does survive the exec.
    if (piped && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, STDIN_FILENO, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY, 0);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without an errors file, stderr duplicates the stdout just opened, so both share one file
        // offset and do not overwrite each other. This has to follow the stdout action.
        if (options.errors.empty()) {
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    }
    auto args = c_strings(argv);
    // Declared outside the `if` because `env` points into env_storage, whose pointers lead into
    // `environment`; both must live until the spawn call returns.
    std::vector<std::string> environment;
    std::vector<char*> env_storage;
    char** env = environ;
    if (options.environment) {
        environment = with_sanitizer_options(*options.environment);
        env_storage = c_strings(environment);
        env = env_storage.data();
    }
    pid_t pid = -1;
    // The spawn call returns an error number, zero meaning success. A program name without a slash
    // is looked up in PATH.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read() would never report end of file after the child
    // exits.
    if (piped) {
        ::close(pipe_fds[1]);
    }
    if (rc != 0) {
        if (piped) {
            ::close(pipe_fds[0]);
        }
        return std::nullopt;
    }
    // For a file-backed child the descriptor is still -1, so fill() returns false at once. The
    // path passed on is wherever stderr landed, empty when it was discarded.
    return ChildProcess(pid, pipe_fds[0],
                        piped                    ? std::filesystem::path()
                        : options.errors.empty() ? options.output
                                                 : options.errors);
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::filesystem::path& output)
{
    Options options;
    options.output = output;
    return start(argv, options);
}

ChildProcess::ChildProcess(pid_t pid, int fd, std::filesystem::path errors)
    : pid_(pid), fd_(fd), errors_(std::move(errors))
{
}

// The source is left with pid -1 and descriptor -1, so its destructor neither signals the child
// nor closes the pipe.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)),
      fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), errors_(std::move(other.errors_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    // The child and pipe held so far are ended first; overwriting pid_ would lose the only handle
    // for reaping that child.
    if (this != &other) {
        (void)stop();
        close_pipe();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        errors_ = std::move(other.errors_);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    (void)stop();
    close_pipe();
}

void ChildProcess::signal(int number)
{
    // A pid of -1 would make kill() address every process this one may signal, so a child already
    // reaped is skipped.
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Polls until the child is reaped, the result being the raw status. The deadline is checked after
// waitpid, so a zero timeout still gives one look. Once pid_ is -1 the loop is skipped and the
// stored status is returned, which makes repeated calls fine.
std::optional<int> ChildProcess::wait_status(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = status;
            break;
        }
        if (r < 0) { // not our child any more: nothing to wait for, nothing to signal
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout)
{
    const auto status = wait_status(timeout);
    return status ? std::optional<int>(exit_code(*status)) : std::nullopt;
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // An empty result can also mean that waitpid failed and cleared pid_, so pid_ is tested
        // again before SIGKILL. The blocking waitpid then reaps the killed child.
        if (!wait_status(grace) && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_) {
                status_ = status;
            }
            pid_ = -1;
        }
    }
    return status_ ? std::optional<int>(exit_code(*status_)) : std::nullopt;
}

// Takes one line without its newline: a buffer of "ab\ncd" yields "ab" and keeps "cd". An
// unterminated rest is never returned here, but stays buffered for read_all().
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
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

// Collects until end of file or the deadline, including what read_line() left over. The result
// alone does not tell which of the two ended it.
std::string ChildProcess::read_all(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return std::exchange(buffer_, {});
}

std::string ChildProcess::stderr_text() const
{
    return errors_.empty() ? std::string() : read_text(errors_);
}

// Appends one chunk to buffer_. False means no pipe, no whole millisecond left, nothing arriving
// in time, or end of file.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
        // Closing here sets fd_ to -1, so later calls return immediately instead of polling a
        // finished pipe.
        close_pipe();
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void ChildProcess::close_pipe()
{
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

std::optional<ChildRun> run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    auto child = ChildProcess::start(argv);
    if (!child) {
        return std::nullopt;
    }
    ChildRun run;
    // Drained before waiting: a child with more output than the pipe holds would block in write
    // and not exit. Reading and waiting each get the full timeout.
    run.output = child->read_all(timeout);
    const auto code = child->wait_exit(timeout);
    if (!code) {
        return std::nullopt;
    }
    run.exit_code = *code;
    return run;
}

std::optional<ChildRun> run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& output,
                                   std::chrono::milliseconds timeout)
{
    auto child = ChildProcess::start(argv, output);
    if (!child) {
        return std::nullopt;
    }
    const auto code = child->wait_exit(timeout);
    if (!code) {
        return std::nullopt;
    }
    // Read only after the exit, when the child has written all it will.
    return ChildRun{*code, read_text(output)};
}

// Forks without exec, so `work` runs on a copy of this process's memory and the caller sees only
// success or failure. False and an exception both count as failure.
bool run_in_child(const std::function<bool()>& work, std::chrono::milliseconds timeout)
{
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
        }
        // _exit skips the exit handlers and stdio flushing inherited from the parent, which would
        // otherwise run twice.
        _exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child killed by a signal has no exit code, so WIFEXITED is checked first and a crash
    // counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qm::test
