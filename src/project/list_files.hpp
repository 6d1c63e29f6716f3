// What the cue list's and the setlist's file imports share: a file's extension and its bytes.
#pragma once

#include "sheets/ods.hpp"
#include "sheets/workbook.hpp"
#include "util/read_file.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace qm::project {

// The longest text one cell of project.ods holds, as its reader takes it: what a label, a title or a
// script may be, whichever editor or import it comes from.
inline constexpr std::size_t kMaxStoredTextBytes = sheets::kMaxCellTextBytes;
// The largest CSV list file an import reads (far more rows than a workbook sheet holds).
inline constexpr std::size_t kMaxCsvListBytes = std::size_t{64} << 20;

// The text after the last dot of the path's last component; none for a component without a dot, one
// whose only dot is its first character, "..", or an extension that is not valid UTF-8. Case kept.
// Thread-safe: yes.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The whole file, read before any list is locked. A file over `max_bytes` is refused before its
// bytes are read, and reading stops once it grows past them. Errors: the file system's text (a folder
// gives "Is a directory"), "File larger than N bytes", or the reason `watch` gave when it ended the read
// early. Thread-safe: yes.
Result<std::string> read_list_file(const std::filesystem::path& path,
                                   std::size_t max_bytes = std::numeric_limits<std::size_t>::max(),
                                   const ChunkWatch& watch = {});

// 1 when cell A1 holds exactly the text "Track" (a header row), else 0: a list typed without a header
// loses no row. Thread-safe: yes.
std::uint32_t data_start_row(const sheets::Sheet& sheet);

} // namespace qm::project
