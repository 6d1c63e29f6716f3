// Stands in for the updater's helper: records what it was started with and plays a script on its
// standard output.
//
// QM_PROBE_RECORD names a file it writes first (by rename, so it appears whole): one line per open
// descriptor, "fd <n> <kind>" (kind "pipe", "null" for /dev/null, "other"), then "env <entry>" for each
// environment entry starting with ORVELCAST_ or APPIMAGE, in their order. QM_PROBE_SCRIPT names a file
// of commands, one a line: "print <text>" writes text with \n, \r, \\ and \xHH escapes read, "sleep <ms>"
// waits, "exit <code>" ends. Without a script it ends at once with status 0.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "probe_record.hpp"

extern char** environ;

namespace {

std::string descriptor_kind(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        return "closed";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "pipe";
    }
    if (S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 && minor(info.st_rdev) == 3) {
        return "null";
    }
    return "other";
}

void write_record(const char* path)
{
    std::string text;
    for (const int fd : qm::test::open_descriptors()) {
        text += "fd " + std::to_string(fd) + " " + descriptor_kind(fd) + "\n";
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "ORVELCAST_", 10) == 0 || std::strncmp(*entry, "APPIMAGE", 8) == 0) {
            text += std::string("env ") + *entry + "\n";
        }
    }
    (void)qm::test::write_by_rename(path, text);
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

void write_all(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

int main()
{
    if (const char* record = std::getenv("QM_PROBE_RECORD")) {
        write_record(record);
    }
    const char* script = std::getenv("QM_PROBE_SCRIPT");
    if (script == nullptr) {
        return 0;
    }
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("print ", 0) == 0) {
            write_all(unescape(line.substr(6)));
        } else if (line.rfind("sleep ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
        } else if (line.rfind("exit ", 0) == 0) {
            return std::atoi(line.c_str() + 5);
        }
    }
    return 0;
}
