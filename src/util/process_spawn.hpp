// Programs started without a shell: fork and execve with an argument list and an environment that are
// built before the fork, the child making only async-signal-safe calls, and a bounded wait for its end.
#pragma once

#include "util/result.hpp"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct SpawnOptions
{
    // "NAME=value" entries; none: this process's environment as it is at the call.
    std::optional<std::vector<std::string>> environment;
    // Descriptors that become the child's standard input, output and error; -1: /dev/null.
    int input = -1;
    int output = -1;
    int errors = -1;
    // The child leads a process group of its own (a signal to the group reaches it and its children).
    bool new_process_group = false;
    // The folders ("a:b", an empty entry the working folder) where argv[0] without a slash is looked up;
    // none: this process's PATH. A child given a cleaned PATH is found on that PATH.
    std::optional<std::string> search_path;
};

// Starts `argv` (argv[0] without a slash is looked up on `search_path`, else this process's PATH). The child
// has an empty signal mask, SIGPIPE at its default, and only descriptors 0 to 2 across the exec. A program
// that cannot be started is an error naming it and the system's reason; that child has been waited for.
// Thread-safe: yes.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

struct ExitStatus
{
    bool exited = false; // false: ended by a signal
    int code = 0;        // the exit status, or the signal's number
};

// Waits up to `timeout` for the child `pid` to end and collects it. None when it still runs then (it is
// not collected; a later call may wait again). An error when `pid` is not a child of this process.
Result<std::optional<ExitStatus>> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

// The child's step before the exec: every descriptor from 3 up made close-on-exec, by one close_range
// call, or where the kernel refuses it by a loop up to `descriptor_limit` (not included) that marks each
// open descriptor not yet marked. Async-signal-safe; always succeeds.
void mark_descriptors_cloexec(int descriptor_limit);

// The loop's limit: the open-files limit, 1024 when it is unlimited or unreadable, at most 2^20.
int descriptor_loop_limit();

// The descriptor-marking step's close_range, replaceable so that the loop that stands in where the
// kernel refuses it is tested. Null: the system's. Not for use while children are being started.
using CloseRangeFunction = int (*)(unsigned first, unsigned last, int flags);
void set_close_range_for_testing(CloseRangeFunction function);

} // namespace qm
