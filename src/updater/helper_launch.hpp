// The host's side of the helper process: starting it with its ORVELCAST_ variables and a pipe on its
// standard output, the thread that watches that pipe for the shutdown line, and reaping the helper.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater.hpp"
#include "util/result.hpp"

namespace qm::updater {

// The world the launch reads, replaceable so that tests start a probe of their own.
struct HelperLaunchSeams
{
    // The program to start as the helper; by default this executable (procfs' self/exe).
    std::function<Result<std::string>()> executable_path;
    // "NAME=value" entries the helper's environment starts from; by default this process's.
    std::function<std::vector<std::string>()> environment;
    // Where a host-side "orvelcast: ..." line goes whole, with its newline; by default standard error.
    std::function<void(std::string_view)> write_error;
    // The host's process id as the helper is told it; by default this process's.
    std::function<pid_t()> host_pid;
};

// A started helper as the host keeps it. The process descriptor is closed with the record.
struct HelperChild
{
    pid_t pid = -1;
    int pidfd = -1;      // -1: the system gave none
    bool ended = false;  // collected: its exit status is known
    int wait_status = 0; // waitpid's status once ended

    HelperChild() = default;
    HelperChild(const HelperChild&) = delete;
    HelperChild& operator=(const HelperChild&) = delete;
    ~HelperChild();
};

// This executable's path, from procfs' self/exe. Thread-safe: yes.
Result<std::string> running_executable_path();

// The environment `check_for_updates` hands the helper: `base` with the nine ORVELCAST_ variables set or
// removed, in their fixed order, at its end. Thread-safe: yes.
std::vector<std::string> helper_environment(const std::vector<std::string>& base, const UpdaterConfig& config,
                                            bool interactive, pid_t host_pid);

// Reads the helper's standard output on `read_fd` (owned; closed at the end) until its end, a read error
// or a line that is not UTF-8, and calls `relaunch` for each line that is "orvelcast:shutdown" once
// trimmed of white space. The watcher thread's body. Thread-safe: yes.
void watch_updater_helper(int read_fd, std::shared_ptr<const RelaunchHandler> relaunch);

// Starts, watches and reaps the helper for a configuration record that its caller keeps locked for the
// whole of each call. Thread-safe: yes with that lock held.
class HelperLauncher
{
  public:
    // Seams left empty take the process's own.
    explicit HelperLauncher(HelperLaunchSeams seams = {});

    // Starts the helper in background or interactive mode with a thread "orvelcast" on its output, and
    // stores it in `config`. Nothing while the stored helper still runs; an ended one is collected first.
    // Failures are "orvelcast: ..." lines on standard error and warnings through `config.log_hook`.
    void check_for_updates(UpdaterConfig& config, bool interactive) const;

    // Takes the stored helper out of `config`; kills it when it still runs and waits for its end.
    static void reap_updater_helper(UpdaterConfig& config);

  private:
    void report(const UpdaterConfig& config, std::string_view message) const;

    HelperLaunchSeams seams_;
};

} // namespace qm::updater
