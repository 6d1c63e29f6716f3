#include "util/process_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace qm {
namespace {

std::atomic<CloseRangeFunction> close_range_override{nullptr};

int system_close_range(unsigned first, unsigned last, int flags)
{
    return ::close_range(first, last, flags);
}

std::string reason(int error_number)
{
    return std::strerror(error_number);
}

// The program's path as execve takes it: argv[0] itself when it has a slash, else the first executable
// file of that name in a PATH folder (an empty entry is the working folder).
std::optional<std::string> find_program(const std::string& name,
                                        const std::optional<std::string>& search_path, int& error_number)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = search_path ? search_path->c_str() : std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    error_number = ENOENT;
    while (true) {
        const auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (errno == EACCES) {
            error_number = EACCES;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        folders.remove_prefix(colon + 1);
    }
}

// The child's side, between fork and execve: async-signal-safe calls only. Reports a failure's errno
// through `report` and ends.
[[noreturn]] void run_child(const char* program, char* const* argv, char* const* envp,
                            const int (&streams)[3], bool new_group, int report, int descriptor_limit)
{
    auto fail = [report](int error_number) {
        [[maybe_unused]] auto written = ::write(report, &error_number, sizeof error_number);
        ::_exit(127);
    };
    struct sigaction default_action
    {
    };
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGPIPE, &default_action, nullptr);
    // The child shares this process's memory until its exec: none of our handlers may run in it once
    // its mask is lifted. (Ignored signals stay ignored, as across a fork.)
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current
        {
        };
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL) {
            ::sigaction(signal_number, &default_action, nullptr);
        }
    }
    if (new_group && ::setpgid(0, 0) != 0) {
        fail(errno);
    }
    // The streams first go above 2, so that a given descriptor that is itself 0 to 2 is not overwritten
    // before it is placed.
    int placed[3];
    for (int i = 0; i < 3; ++i) {
        placed[i] = ::fcntl(streams[i], F_DUPFD_CLOEXEC, 3);
        if (placed[i] < 0) {
            fail(errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(placed[i], i) < 0) {
            fail(errno);
        }
    }
    mark_descriptors_cloexec(descriptor_limit);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    fail(errno);
    ::_exit(127);
}

} // namespace

void mark_descriptors_cloexec(int descriptor_limit)
{
    CloseRangeFunction close_range_call = close_range_override.load();
    if (!close_range_call) {
        close_range_call = system_close_range;
    }
    if (close_range_call(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = 3; fd < descriptor_limit; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

int descriptor_loop_limit()
{
    // Up to 2^20 rather than a lower round cap: a descriptor above the cap would cross into the child.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0) {
        return 1024;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

void set_close_range_for_testing(CloseRangeFunction function)
{
    close_range_override.store(function);
}

namespace {

struct ChildStart
{
    const char* program;
    char* const* argv;
    char* const* envp;
    const int (*streams)[3];
    bool new_group;
    int report;
    int descriptor_limit;
};

int child_entry(void* start)
{
    const auto& s = *static_cast<const ChildStart*>(start);
    run_child(s.program, s.argv, s.envp, *s.streams, s.new_group, s.report, s.descriptor_limit);
}

// The child, started without copying this process's page tables: it runs on a stack of its own in our
// memory while we wait, until its exec or its end (as posix_spawn does), so that a large host starts it
// as fast as a small one. Sanitizer builds fork, since their run-time cannot follow a child in shared
// memory. Returns the child's id or -1 with errno.
pid_t start_child(ChildStart& start)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const pid_t pid = ::fork();
    if (pid == 0) {
        child_entry(&start);
    }
    return pid;
#else
    constexpr std::size_t kStackBytes = 256 * 1024;
    void* stack =
        ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return -1;
    }
    const pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + kStackBytes,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    ::munmap(stack, kStackBytes);
    errno = clone_error;
    return pid;
#endif
}

} // namespace

Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty() || argv.front().empty()) {
        return make_error("no program to start");
    }
    const std::string& name = argv.front();
    int lookup_error = 0;
    const auto program = find_program(name, options.search_path, lookup_error);
    if (!program) {
        return make_error(fmt::format("could not start {}: {}", name, reason(lookup_error)));
    }

    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<char*> environment;
    if (options.environment) {
        for (const auto& entry : *options.environment) {
            environment.push_back(const_cast<char*>(entry.c_str()));
        }
    } else {
        for (char** entry = environ; entry && *entry; ++entry) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(nullptr);

    int null_fd = -1;
    if (options.input < 0 || options.output < 0 || options.errors < 0) {
        null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd < 0) {
            return make_error(fmt::format("could not start {}: /dev/null: {}", name, reason(errno)));
        }
    }
    const int streams[3] = {options.input >= 0 ? options.input : null_fd,
                            options.output >= 0 ? options.output : null_fd,
                            options.errors >= 0 ? options.errors : null_fd};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error_number = errno;
        if (null_fd >= 0) {
            ::close(null_fd);
        }
        return make_error(fmt::format("could not start {}: {}", name, reason(error_number)));
    }
    const int descriptor_limit = descriptor_loop_limit();

    // No handler of this process may run in the child before its signals are reset.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    ChildStart start{program->c_str(),          arguments.data(), environment.data(), &streams,
                     options.new_process_group, report[1],        descriptor_limit};
    const pid_t pid = start_child(start);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (null_fd >= 0) {
        ::close(null_fd);
    }
    if (pid < 0) {
        ::close(report[0]);
        return make_error(fmt::format("could not start {}: {}", name, reason(fork_error)));
    }
    // The report pipe closes at the exec; an errno arriving first is the child's failure.
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return make_error(fmt::format("could not start {}: {}", name, reason(child_error)));
    }
    return pid;
}

Result<std::optional<ExitStatus>> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            if (WIFEXITED(status)) {
                return std::optional<ExitStatus>(ExitStatus{true, WEXITSTATUS(status)});
            }
            return std::optional<ExitStatus>(ExitStatus{false, WTERMSIG(status)});
        }
        if (done < 0 && errno != EINTR) {
            const int error_number = errno;
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            return make_error(fmt::format("could not wait for process {}: {}", pid, reason(error_number)));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            return std::optional<ExitStatus>();
        }
        if (pidfd >= 0) {
            pollfd watch{pidfd, POLLIN, 0};
            ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 1000)) + 1);
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

} // namespace qm
