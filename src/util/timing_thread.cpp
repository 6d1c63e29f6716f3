// Real-time policy and timer slack of the calling thread.
#include "util/timing_thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <system_error>

namespace qm {

// The timer slack is set first and its result ignored, so a refused priority does not undo it.
std::optional<std::string> enter_timing_scheduling(int priority)
{
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = priority;
    // The error comes back as the return value; errno is not used.
    if (const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param); error != 0) {
        return std::system_category().message(error);
    }
    return std::nullopt;
}

void leave_timing_scheduling()
{
    sched_param param{};
    // SCHED_OTHER accepts no other priority on Linux.
    param.sched_priority = 0;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
}

} // namespace qm
