// Reading /proc for a test.
#include "support/process_stats.hpp"

#include "support/files.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace qm::test {

namespace {

// The number after `field` in a /proc file of "Name:  value" lines; 0 when absent.
long field_number(const std::string& text, const std::string& field)
{
    // The first match anywhere in the text counts, so a name that is also the tail of a longer one
    // needs a leading newline in `field`. strtol skips the padding and stops at the unit: "VmRSS:
    // 5120 kB" gives 5120.
    const auto at = text.find(field);
    return at == std::string::npos ? 0 : std::strtol(text.c_str() + at + field.size(), nullptr, 10);
}

std::string proc_path(pid_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// utime + stime in seconds of a /proc stat line (the fields after the parenthesised name).
double stat_cpu_seconds(const std::string& stat)
{
    // The name may itself hold spaces and parentheses, so only the last ')' ends it; splitting the
    // whole line at spaces would shift every later field.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    // Skips the parenthesis and the space after it, so that the first token read is the state.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // After the name: state(3) ... utime(14) stime(15); field 3 is the first one here.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (index == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // Both times are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make 3.0
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string first_line(const std::filesystem::path& path)
{
    // The kernel ends comm with a newline; it is cut off here so that thread_named can compare
    // names exactly.
    std::string text = read_text(path);
    if (const auto end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

} // namespace

long resident_kib(pid_t pid)
{
    return field_number(read_text(proc_path(pid, "status")), "VmRSS:");
}

long private_kib(pid_t pid)
{
    const std::string rollup = read_text(proc_path(pid, "smaps_rollup"));
    return field_number(rollup, "Private_Clean:") + field_number(rollup, "Private_Dirty:");
}

long private_dirty_kib(pid_t pid)
{
    return field_number(read_text(proc_path(pid, "smaps_rollup")), "Private_Dirty:");
}

long anonymous_kib(pid_t pid)
{
    // The newline ties the match to the start of a line.
    return field_number(read_text(proc_path(pid, "smaps_rollup")), "\nAnonymous:");
}

double process_cpu_seconds(pid_t pid)
{
    return stat_cpu_seconds(read_text(proc_path(pid, "stat")));
}

std::map<pid_t, ThreadSample> sample_threads(pid_t pid)
{
    std::map<pid_t, ThreadSample> out;
    std::error_code ec;
    // With an error code, a process that is gone gives an empty range instead of an exception, and
    // so an empty map.
    for (const auto& entry : std::filesystem::directory_iterator(proc_path(pid, "task"), ec)) {
        const auto tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
        ThreadSample sample;
        sample.name = first_line(entry.path() / "comm");
        if (sample.name.empty()) {
            continue; // ended while it was read
        }
        sample.cpu_seconds = stat_cpu_seconds(read_text(entry.path() / "stat"));
        const std::string status = read_text(entry.path() / "status");
        // "nonvoluntary_ctxt_switches:" ends in the same words, and the leading newline keeps the
        // two apart. With 40 voluntary and 5 involuntary switches, wakeups is 40 and switches is
        // 45.
        const auto voluntary = static_cast<std::uint64_t>(field_number(status, "\nvoluntary_ctxt_switches:"));
        sample.wakeups = voluntary;
        sample.switches =
            voluntary + static_cast<std::uint64_t>(field_number(status, "\nnonvoluntary_ctxt_switches:"));
        out.emplace(tid, std::move(sample));
    }
    return out;
}

pid_t thread_named(const std::string& name)
{
    // The map is ordered by id, so of several threads with one name the lowest id is returned.
    // Linux keeps at most 15 characters of a thread's name, so a longer `name` finds nothing.
    for (const auto& [tid, thread] : sample_threads(::getpid())) {
        if (thread.name == name) {
            return tid;
        }
    }
    return 0;
}

bool real_time_allowed(int priority)
{
    bool allowed = false;
    // The policy is changed on the new thread only, so the caller keeps its own. join() comes
    // before `allowed` is read, which is why a plain bool is enough.
    std::thread([&] {
        sched_param param{};
        param.sched_priority = priority;
        allowed = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}

std::uint64_t udp_drops(std::uint16_t port)
{
    std::istringstream table(read_text("/proc/net/udp"));
    std::string line;
    std::getline(table, line); // the heading
    std::uint64_t drops = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        // The queue pair and the timer pair are each joined by a colon into one token, which makes
        // the drop count the thirteenth.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs,
            pointer;
        std::uint64_t dropped = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode >> refs >> pointer >> dropped)) {
            continue;
        }
        // Address and port are hexadecimal: "0100007F:1936" is port 6454. Several sockets can
        // share a port, so their drops are added up.
        const auto colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            drops += dropped;
        }
    }
    return drops;
}

} // namespace qm::test
