// Panics: the hook chain, the panic report, and the terminate and fatal-signal handlers that feed it.
#include "logging/panic.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "logging/backtrace.hpp"
#include "logging/build_info.hpp"
#include "logging/pipeline.hpp"

namespace qm {

namespace {

std::mutex g_hook_mutex;
PanicHook g_hook; // empty means the default hook
std::atomic<bool> g_panicking{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr unsigned kSignalReportSeconds = 10;

void write_fd_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

PanicHook current_hook(bool may_block)
{
    std::unique_lock lock(g_hook_mutex, std::defer_lock);
    if (may_block) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return {};
    }
    return g_hook;
}

void run_hook(const PanicInfo& info, bool may_block)
{
    const PanicHook hook = current_hook(may_block);
    try {
        if (hook) {
            hook(info);
        } else {
            default_panic_hook(info);
        }
    } catch (...) {
        // A failing hook must not stop the process from ending as a panic.
    }
}

std::string demangle(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && readable != nullptr) ? readable : name;
    std::free(readable);
    return out;
}

std::string describe_current_exception()
{
    const auto ptr = std::current_exception();
    if (!ptr) {
        return "terminate called without an active exception";
    }
    const std::type_info* type = abi::__cxa_current_exception_type();
    const std::string type_name = type != nullptr ? demangle(type->name()) : "unknown";
    try {
        std::rethrow_exception(ptr);
    } catch (const std::exception& e) {
        return fmt::format("uncaught exception of type {}: {}", type_name, e.what());
    } catch (...) {
        return fmt::format("uncaught exception of type {}", type_name);
    }
}

void on_terminate()
{
    panic_at(std::string(kTerminateLocation), describe_current_exception());
}

void reraise_default(int signal_number)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

// Best effort: what runs here is not async-signal-safe, but the process is ending anyway and the report is
// worth more than the risk; a fault inside the report falls through to the default action.
void on_fatal_signal(int signal_number, siginfo_t*, void*)
{
    if (g_panicking.exchange(true)) {
        reraise_default(signal_number);
        return;
    }
    // A hook that deadlocks on a lock the faulting thread held must not leave the process hanging.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(kSignalReportSeconds);
    const char* abbrev = sigabbrev_np(signal_number);
    const char* description = strsignal(signal_number);
    PanicInfo info{std::string(kSignalLocation),
                   fmt::format("fatal signal SIG{}: {}", abbrev != nullptr ? abbrev : "?",
                               description != nullptr ? description : "unknown signal")};
    run_hook(info, false);
    reraise_default(signal_number);
}

void install_fatal_handlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::set_terminate(on_terminate);

        // An alternate stack lets a stack overflow on this thread still be reported.
        static std::vector<char> alt_stack(std::size_t{256} * 1024);
        stack_t stack{};
        stack.ss_sp = alt_stack.data();
        stack.ss_size = alt_stack.size();
        sigaltstack(&stack, nullptr);

        struct sigaction action
        {
        };
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signal_number : kFatalSignals) {
            sigaction(signal_number, &action, nullptr);
        }
    });
}

std::string relative_source_file(std::string_view file)
{
    const auto root = source_root_prefix();
    if (!root.empty() && file.starts_with(root)) {
        file.remove_prefix(root.size());
    }
    // A compiler cache may hand the compiler paths relative to the build folder ("../src/..."):
    // those name the same file from the source root.
    while (file.starts_with("../") || file.starts_with("./")) {
        file.remove_prefix(file.find('/') + 1);
    }
    return std::string(file);
}

std::string thread_name()
{
    if (::gettid() == ::getpid()) {
        return "main";
    }
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') {
        return name;
    }
    return "<unnamed>";
}

} // namespace

void set_panic_hook(PanicHook hook)
{
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

PanicHook take_panic_hook()
{
    std::lock_guard lock(g_hook_mutex);
    PanicHook previous = g_hook ? std::move(g_hook) : PanicHook(default_panic_hook);
    g_hook = nullptr;
    return previous;
}

void default_panic_hook(const PanicInfo& info)
{
    write_fd_all(STDERR_FILENO, fmt::format("thread '{}' panicked at {}:\n{}\n", thread_name(), info.location,
                                            info.message));
}

[[noreturn]] void panic_at(std::string location, std::string message)
{
    thread_local bool in_panic = false;
    if (in_panic) {
        write_fd_all(STDERR_FILENO, "thread panicked while processing panic. aborting.\n");
        std::abort();
    }
    in_panic = true;
    g_panicking.store(true);
    run_hook(PanicInfo{std::move(location), std::move(message)}, true);
    // Lines still queued for the log file are worth a short wait; the process ends right after.
    log::flush_logging_for_exit(std::chrono::seconds(1));
    std::_Exit(kPanicExitStatus);
}

[[noreturn]] void panic(std::string_view message, std::source_location where)
{
    panic_at(fmt::format("{}:{}:{}", relative_source_file(where.file_name()), where.line(), where.column()),
             std::string(message));
}

void report_thread_panic(std::string_view message, std::source_location where)
{
    run_hook(PanicInfo{fmt::format("{}:{}:{}", relative_source_file(where.file_name()), where.line(),
                                   where.column()),
                       std::string(message)},
             true);
}

std::string format_panic_time(std::chrono::system_clock::time_point time)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return fmt::format("SystemTime {{ tv_sec: {}, tv_nsec: {} }}", seconds.count(),
                       (since_epoch - seconds).count());
}

std::string format_panic_report(std::chrono::system_clock::time_point time, const PanicInfo& info,
                                std::string_view backtrace)
{
    return fmt::format("\n=== panic @ {} ===\npanicked at {}:\n{}\nbacktrace:\n{}\n", format_panic_time(time),
                       info.location, info.message, backtrace);
}

void write_panic_report(const PanicInfo& info, const std::filesystem::path& panic_log, const WallClock& clock)
{
    const auto backtrace = capture_backtrace_text(1);
    const auto report = format_panic_report(clock.now(), info, backtrace);
    const int fd = ::open(panic_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // One write per report, so two panicking threads never interleave inside a report.
        write_fd_all(fd, report);
        ::close(fd);
    }
    write_fd_all(STDERR_FILENO, report);
}

void install_panic_hook(std::filesystem::path panic_log, const WallClock& clock)
{
    PanicHook previous = take_panic_hook();
    set_panic_hook([panic_log = std::move(panic_log), clock = &clock,
                    previous = std::move(previous)](const PanicInfo& info) {
        write_panic_report(info, panic_log, *clock);
        previous(info);
    });
    install_fatal_handlers();
}

} // namespace qm
