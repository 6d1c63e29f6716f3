// SIGINT and SIGTERM reach the quit pipe whatever the process's other threads and libraries do with
// them, and a process forked later gets them again: each case runs in a child process of its own, since
// the block and the receiver stay for the process's life.
#include "app/quit_signals.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

namespace qm::app {
namespace {

extern "C" void library_handler(int) {}

// Forks; the child blocks the signals as main does, starts a thread that stands for a library's, installs
// the receiver, lets `disturb` do what a library might, then signals itself. The child's exit status: 0
// when the pipe told `signal_number` within 10 s, 2 when nothing came, 3 when another number did.
int child_status(int signal_number, const std::function<void()>& disturb)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        block_quit_signals();
        std::thread early([] { ::pause(); }); // started before the receiver, as the services' threads are
        early.detach();
        const int fd = install_quit_signals();
        if (fd < 0) {
            ::_exit(4);
        }
        disturb();
        ::kill(::getpid(), signal_number);
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) {
            ::_exit(2);
        }
        ::_exit(drain_quit_signals(fd) == signal_number ? 0 : 3);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(QuitSignals, ReachThePipeWhateverALibraryDoes)
{
    struct Row
    {
        const char* what;
        std::function<void()> disturb;
    };
    const Row rows[] = {
        {"nothing", [] {}},
        {"a library replaces the handler",
         [] {
             struct sigaction action = {};
             action.sa_handler = library_handler;
             sigemptyset(&action.sa_mask);
             ::sigaction(SIGTERM, &action, nullptr);
             ::sigaction(SIGINT, &action, nullptr);
         }},
        {"a library's thread starts with the signals let through",
         [] {
             std::thread([] {
                 unblock_quit_signals();
                 ::pause();
             }).detach();
             ::usleep(50000);
         }},
    };
    for (const auto& row : rows) {
        for (const int number : {SIGTERM, SIGINT}) {
            EXPECT_EQ(child_status(number, row.disturb), 0) << row.what << ", signal " << number;
        }
    }
}

// A program started from the blocked process (a library's fork and exec) gets SIGTERM again.
TEST(QuitSignals, AForkedChildLetsThemThroughAgain)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        block_quit_signals();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            sigset_t mask;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            ::_exit(sigismember(&mask, SIGTERM) == 0 && sigismember(&mask, SIGINT) == 0 ? 0 : 1);
        }
        int status = -1;
        ::waitpid(grandchild, &status, 0);
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        // 2: the parent lost its block; else the grandchild's verdict.
        ::_exit(sigismember(&mask, SIGTERM) != 1 ? 2 : (WIFEXITED(status) ? WEXITSTATUS(status) : 3));
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace qm::app
