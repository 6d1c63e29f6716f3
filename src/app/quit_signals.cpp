// The self-pipe behind SIGINT and SIGTERM.
#include "app/quit_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

namespace qm::app {

namespace {

// Written once at start-up, before any thread that calls request_quit exists.
std::atomic<int> g_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "request_quit runs in signal handlers");
int g_pipe[2] = {-1, -1};

void write_quit_byte(int signal_number)
{
    const int fd = g_write_end.load(std::memory_order_acquire);
    if (fd < 0) {
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds a quit request, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
}

extern "C" void on_quit_signal(int signal_number)
{
    const int saved_errno = errno;
    write_quit_byte(signal_number);
    errno = saved_errno;
}

sigset_t quit_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Takes every SIGINT and SIGTERM that no thread lets through, for the life of the process.
void receive_quit_signals()
{
    pthread_setname_np(pthread_self(), "qm-signals");
    const sigset_t set = quit_set();
    for (;;) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) == 0) {
            write_quit_byte(signal_number);
        }
    }
}

extern "C" void unblock_in_child()
{
    const sigset_t set = quit_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

void block_quit_signals()
{
    // A mask survives exec: a program a library forks and runs would otherwise ignore SIGTERM.
    static std::once_flag forks;
    std::call_once(forks, [] { ::pthread_atfork(nullptr, nullptr, unblock_in_child); });
    const sigset_t set = quit_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_quit_signals()
{
    const sigset_t set = quit_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int install_quit_signals()
{
    if (g_pipe[0] >= 0) {
        return g_pipe[0];
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    g_write_end.store(g_pipe[1], std::memory_order_release);
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Blocked before the receiver starts, so that it and every thread started from here inherit the
    // block; without a receiver the handler takes them on this thread.
    block_quit_signals();
    try {
        std::thread(receive_quit_signals).detach();
    } catch (const std::system_error&) {
        unblock_quit_signals();
    }
    return g_pipe[0];
}

void request_quit()
{
    const int saved_errno = errno;
    write_quit_byte(0);
    errno = saved_errno;
}

int quit_signal_fd()
{
    return g_pipe[0];
}

int drain_quit_signals(int read_fd)
{
    int last = 0;
    unsigned char buffer[64];
    for (;;) {
        const auto got = ::read(read_fd, buffer, sizeof buffer);
        if (got > 0) {
            last = buffer[got - 1];
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return last;
    }
}

} // namespace qm::app
