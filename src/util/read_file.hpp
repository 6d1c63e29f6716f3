// A whole file read at once, with the system's reason when it cannot be.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct FileBytes
{
    bool opened = false;    // the open succeeded
    int error_number = 0;   // errno of the failed open or read (EISDIR for a folder); 0 when all was read
    bool too_large = false; // more than the limit: refused before reading, or reading stopped there
    std::string bytes;      // what was read, up to a failed read
    // The watch's reason when it ended the read (bytes then empty).
    std::optional<std::string> stopped;
};

// Sees each chunk as it arrives, before it is kept; a reason given back ends the read there, before the
// rest of the file is in memory.
using ChunkWatch = std::function<std::optional<std::string>(std::string_view chunk)>;

// A file of more than `max_bytes` is refused (`too_large`, with EFBIG), also one that grows past it
// while being read; `watch`, when given, may end the read early.
FileBytes read_file_bytes(const std::filesystem::path& path,
                          std::size_t max_bytes = std::numeric_limits<std::size_t>::max(),
                          const ChunkWatch& watch = {});

} // namespace qm
