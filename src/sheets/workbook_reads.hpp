// Reads of one workbook file shared by several readers: whoever asks while a share of that path is
// held and the file has not changed gets the one parsed result.
#pragma once

#include "sheets/ods.hpp"
#include "sheets/workbook.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qm::sheets {

// While the returned hold (or a copy) lives, read_shared_workbook of `path` parses the file once for
// as long as it keeps its identity (device, inode, size, modification time) and hands every caller
// that result: the workbook, or the error of a file that cannot be read. The result is dropped with
// the last hold of the path, and at once when the file is rewritten through update_workbook_file.
// Thread-safe: yes.
std::shared_ptr<void> share_workbook_reads(const std::filesystem::path& path);

// The workbook at `path`, as read_workbook_file gives it; from the shared result while a share of the
// path is held. Thread-safe: yes (reads of one path are serialised with its writers).
Result<std::shared_ptr<const Workbook>> read_shared_workbook(const std::filesystem::path& path,
                                                             MissingFile missing = MissingFile::kError);

// How many times this process has parsed a workbook file (reads and the reads of updates).
std::uint64_t workbook_parse_count();

} // namespace qm::sheets
