// Stands in for the installed program in the relaunch tests: writes what it was started with (its
// arguments, environment, open descriptors, process and group ids and start time) to the file that
// QM_PROBE_OUT names, then ends.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::atoi(name.c_str()) != own) {
                fds += " " + name;
            }
        }
        ::closedir(dir);
    }
    text += "fds" + fds + "\n";
    text += "pid " + std::to_string(::getpid()) + "\n";
    text += "pgid " + std::to_string(::getpgid(0)) + "\n";
    text += "started " + std::to_string(started) + "\n";
    const std::string temporary = std::string(out_path) + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return 3;
    }
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return std::rename(temporary.c_str(), out_path) == 0 ? 0 : 4;
}
