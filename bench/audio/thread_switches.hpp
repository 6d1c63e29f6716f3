// Wake-ups of this process's threads of one name, read from /proc.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace qm::audio {

// Context switches so far of this process's threads named `name`: every sleep ends in one.
inline long thread_switches(const std::string& name)
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string comm_name;
        std::getline(comm, comm_name);
        if (comm_name != name) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

} // namespace qm::audio
