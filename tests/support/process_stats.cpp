// Reading /proc for a test.
#include "support/process_stats.hpp"

#include "support/files.hpp"

#include <cstdlib>
#include <sstream>
#include <string>

namespace qm::test {

namespace {

// The number after `field` in a /proc file of "Name:  value kB" lines; 0 when absent.
long field_kib(const std::string& text, const std::string& field)
{
    const auto at = text.find(field);
    return at == std::string::npos ? 0 : std::strtol(text.c_str() + at + field.size(), nullptr, 10);
}

} // namespace

long resident_kib(pid_t pid)
{
    return field_kib(read_text("/proc/" + std::to_string(pid) + "/status"), "VmRSS:");
}

long private_kib(pid_t pid)
{
    const std::string rollup = read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    return field_kib(rollup, "Private_Clean:") + field_kib(rollup, "Private_Dirty:");
}

std::uint64_t udp_drops(std::uint16_t port)
{
    std::istringstream table(read_text("/proc/net/udp"));
    std::string line;
    std::getline(table, line); // the heading
    std::uint64_t drops = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs,
            pointer;
        std::uint64_t dropped = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode >> refs >> pointer >> dropped)) {
            continue;
        }
        const auto colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            drops += dropped;
        }
    }
    return drops;
}

} // namespace qm::test
