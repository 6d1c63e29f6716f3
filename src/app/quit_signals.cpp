// The self-pipe behind SIGINT and SIGTERM.
#include "app/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qm::app {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds a quit request, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = saved_errno;
}

} // namespace

int install_quit_signals()
{
    if (g_pipe[0] >= 0) {
        return g_pipe[0];
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return g_pipe[0];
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
