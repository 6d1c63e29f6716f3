// The end of an installation and the programs the helper starts: the staged update moved over the program
// file, the shell that starts the new version once the host has gone, the desktop's URL opener on the
// download page, and the environment both get. No Qt, no logging: the helper process runs these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace qm::updater {

// The helper's parameters, which a program it starts must never see (it would start as a helper too).
inline constexpr std::array<std::string_view, 9> kHelperVariables = {
    "ORVELCAST_HELPER",   "ORVELCAST_APPCAST_URL",  "ORVELCAST_PUBLIC_KEY",
    "ORVELCAST_APP_NAME", "ORVELCAST_APP_VERSION",  "ORVELCAST_INSTALL_PATH",
    "ORVELCAST_HOST_PID", "ORVELCAST_CAN_RELAUNCH", "ORVELCAST_ICON"};

inline constexpr std::string_view kShutdownLine = "orvelcast:shutdown\n";
inline constexpr std::string_view kRelaunchScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";

// This process's environment as "NAME=value" entries, in its order. Thread-safe: yes while nothing
// changes the environment.
std::vector<std::string> current_environment();

// `environment` without the helper's variables, order kept. Thread-safe: yes.
std::vector<std::string> without_helper_variables(std::vector<std::string> environment);

// The environment of a program the helper starts: `environment` without the helper's variables and, when
// APPDIR is set and not empty, with every entry inside that folder (by whole path components; relative
// entries stay) dropped from PATH, LD_LIBRARY_PATH and XDG_DATA_DIRS; a PATH left empty is kept empty,
// the other two are removed. Order is kept. Thread-safe: yes.
std::vector<std::string> clean_child_environment(std::vector<std::string> environment);

// The value of NAME in "NAME=value" entries, or nothing.
std::optional<std::string> environment_value(const std::vector<std::string>& environment,
                                             std::string_view name);

// Starts xdg-open (found on the cleaned PATH) on `url` and does not wait for it: standard input and
// output on /dev/null, standard error this process's, the cleaned environment. Only http and https
// addresses are opened: anything else gets "orvelcast: couldn't open {url}: only http and https addresses
// are opened"; a start that fails "orvelcast: couldn't open {url}: {error}", both on `err`. The pid of the
// started opener, or nothing. Thread-safe: yes.
std::optional<int> open_download_page(const std::string& url, const std::vector<std::string>& environment,
                                      std::ostream& err);

// The staged file moved over `target`: first given the target's mode (its set-user-id, set-group-id,
// sticky, group- and other-write bits kept, rwxr-xr-x always set; a mode that cannot be read or set is
// left), then renamed over it and the rename made durable by syncing the folder. On a failed rename the
// staged file is removed and the target untouched: "couldn't replace {target}: {error}".
// Thread-safe: yes (for distinct targets).
Result<void> replace_install_target(const std::string& staged, const std::string& target);

// The mode the staged file gets from the target's mode.
unsigned installed_mode(unsigned target_mode);

// The relaunch shell's command line: /bin/sh -c {kRelaunchScript} orvelcast-relaunch {host pid} {target}.
std::vector<std::string> relaunch_command(std::uint32_t host_pid, const std::string& target);

// Starts the relaunch shell in a process group of its own, its streams on /dev/null, the cleaned
// environment; not waited for. "couldn't schedule the relaunch: {error}" when it cannot start.
// Thread-safe: yes.
Result<void> spawn_relaunch(std::uint32_t host_pid, const std::string& target,
                            const std::vector<std::string>& environment);

// The shutdown line as one write to `fd` (the helper's standard output); errors ignored.
void write_shutdown_line(int fd);

} // namespace qm::updater
