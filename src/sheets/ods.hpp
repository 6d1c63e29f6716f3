// OpenDocument spreadsheet files: reading a workbook, and the limits a user-picked file must keep.
#pragma once

#include "sheets/workbook.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>

namespace qm::sheets {

// Past these a file is "not a readable spreadsheet": bytes of one package entry, counted while
// inflating (which also stops at kMaxInflateRatio times the entry's compressed size); value cells of
// the whole workbook once repeats are expanded (their texts may take as many bytes as one entry); the
// text of one cell and the name of one sheet; nesting of the elements walked.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxValueCells = 2'000'000;
inline constexpr std::uint64_t kMaxCellTextBytes = std::uint64_t{1} << 20;
inline constexpr int kMaxDepth = 64;

enum class MissingFile
{
    kError,
    kEmptyWorkbook, // a path with nothing there reads as a workbook without sheets
};

// Every sheet of the workbook at `path`, in order. Errors: the file system's text when the file cannot
// be opened, "not a readable spreadsheet: ..." when it is not a workbook or breaks a limit.
// Thread-safe: yes.
Result<Workbook> read_workbook_file(const std::filesystem::path& path,
                                    MissingFile missing = MissingFile::kError);

} // namespace qm::sheets
