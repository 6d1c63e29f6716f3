// Inside the workbook codec: the lock of one workbook file, shared by its writers and its shared
// reads, and what those reads keep.
#pragma once

#include "sheets/ods.hpp"
#include "sheets/zip_package.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace qm::sheets {

// The file's key: its resolved absolute path, so that two spellings of one path share it.
std::string path_key(const std::filesystem::path& path);
// The mutex of the file at `path`. Entries stay: a program touches a handful of files.
std::mutex& lock_for(const std::filesystem::path& path);

// read_workbook_file, also telling the identity of the file it read (none when nothing was opened).
Result<Workbook> read_workbook_identified(const std::filesystem::path& path, MissingFile missing,
                                          std::optional<FileIdentity>& identity);
// One more parse of a workbook file (the counter of workbook_parse_count).
void count_workbook_parse();
// The shared result of the file at `path` is stale: its next shared read parses the file again.
void forget_shared_read(const std::filesystem::path& path);

} // namespace qm::sheets
