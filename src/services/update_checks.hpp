// The program's update checks as a window sees them: whether updates are on and the check a user asks
// for. The updater's UI side provides them.
#pragma once

#include <functional>

namespace qm::services {

// Thread-safe: no (UI thread only).
struct UpdateChecks
{
    // Whether this run checks for updates at all (it runs as an AppImage).
    std::function<bool()> updates_on;
    // Starts an interactive check: the updater's helper with its own dialogs.
    std::function<void()> check_interactively;
};

} // namespace qm::services
