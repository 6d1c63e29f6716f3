// A whole file read at once, with the system's reason when it cannot be.
#pragma once

#include <filesystem>
#include <string>

namespace qm {

struct FileBytes
{
    bool opened = false;  // the open succeeded
    int error_number = 0; // errno of the failed open or read (EISDIR for a folder); 0 when all was read
    std::string bytes;    // what was read, up to a failed read
};

FileBytes read_file_bytes(const std::filesystem::path& path);

} // namespace qm
