// How many live threads of this process carry a name, for the tests of Link's IO and joiner threads.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qm::link::test {

// True when the task is in the kernel's exit: a joined thread stays listed for a moment after its join has
// returned, until the kernel has released it.
inline bool exiting(const std::filesystem::path& task)
{
    constexpr unsigned long kExitingFlag = 0x4; // PF_EXITING
    std::ifstream stat(task / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true; // gone while it was read
    }
    // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string skipped;
    unsigned long flags = 0;
    for (int field = 0; field < 6; ++field) {
        fields >> skipped;
    }
    fields >> flags;
    return (flags & kExitingFlag) != 0;
}

// Threads of this process whose OS name is `name` (the OS keeps 15 characters), leaving out those that
// have ended.
inline int threads_named(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name && !exiting(task.path())) {
            ++count;
        }
    }
    return count;
}

} // namespace qm::link::test
