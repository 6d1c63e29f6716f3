// Stands in for the installed program in the relaunch tests: writes what it was started with (its
// arguments, environment, open descriptors, process and group ids and start time) to the file that
// QM_PROBE_OUT names, then ends.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "probe_record.hpp"

extern char** environ;

int main(int argc, char** argv)
{
    const char* out_path = std::getenv("QM_PROBE_OUT");
    if (out_path == nullptr) {
        return 2;
    }
    const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    std::string text;
    for (int i = 0; i < argc; ++i) {
        text += "arg " + std::string(argv[i]) + "\n";
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        text += "env " + std::string(*entry) + "\n";
    }
    // Listed before the file is opened, so the listing's own descriptor is the only extra one.
    text += "fds";
    for (const int fd : qm::test::open_descriptors()) {
        text += " " + std::to_string(fd);
    }
    text += "\n";
    text += "pid " + std::to_string(::getpid()) + "\n";
    text += "pgid " + std::to_string(::getpgid(0)) + "\n";
    text += "started " + std::to_string(started) + "\n";
    return qm::test::write_by_rename(out_path, text) ? 0 : 3;
}
