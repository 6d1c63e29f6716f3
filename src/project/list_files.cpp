// File extensions and whole-file reads of the list imports.
#include "project/list_files.hpp"

#include "util/read_file.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace qm::project {

// Helpers for the list imports, independent of each other: one takes the extension from a path,
// one reads a file whole, one finds the first data row of a sheet. For the extension,
// "set.old.csv" gives "csv", "list." gives an empty string and ".csv" gives none.
std::optional<std::string> file_extension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return std::nullopt;
    }
    std::string extension = name.substr(dot + 1);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(extension.data()), extension.size());
    if (find_utf8_fault(bytes)) {
        return std::nullopt;
    }
    return extension;
}

Result<std::string> read_list_file(const std::filesystem::path& path, std::size_t max_bytes,
                                   const ChunkWatch& watch)
{
    FileBytes file = read_file_bytes(path, max_bytes, watch);
    // A stop by the watch is reported ahead of the size limit, and both ahead of a system error.
    if (file.stopped) {
        return make_error(std::move(*file.stopped));
    }
    if (file.too_large) {
        return make_error("File larger than " + std::to_string(max_bytes) + " bytes");
    }
    if (file.error_number != 0) {
        return make_error(std::strerror(file.error_number));
    }
    return std::move(file.bytes);
}

std::uint32_t data_start_row(const sheets::Sheet& sheet)
{
    const sheets::Cell* a1 = sheet.find(0, 0);
    // Rows count from zero, so 1 skips the header. "track" or a number in A1 gives 0.
    return a1 != nullptr && a1->kind == sheets::CellKind::kText && a1->text == "Track" ? 1 : 0;
}

} // namespace qm::project
