// What the updater tests' probe programs share: the descriptors they were started with, and their
// record written whole by a rename so that the test never reads half of it. Plain C++, no libraries.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qm::test {

// This process's open descriptors in the order procfs lists them, without the listing's own.
inline std::vector<int> open_descriptors()
{
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const int fd = std::atoi(entry->d_name);
            if (fd != own) {
                fds.push_back(fd);
            }
        }
        ::closedir(dir);
    }
    return fds;
}

// `text` in `path`, written to `path`.part first and renamed over it; false when either step failed.
inline bool write_by_rename(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fputs(text.c_str(), out) >= 0;
    return std::fclose(out) == 0 && written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace qm::test
