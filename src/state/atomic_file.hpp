// Saving files the user would miss: write a temporary file beside the target, flush, rename over it;
// and moving a file that cannot be read or parsed into backups/ before it would be replaced.
#pragma once

#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qm {

// Permission bits of a file that does not exist yet; the process umask still applies.
inline constexpr mode_t kModeShared = 0666;  // as any new file
inline constexpr mode_t kModePrivate = 0600; // files holding secrets (settings.json, private keys)

// Where a save failed: before anything was written (resolving the path, refusing a read-only file,
// creating the temporary file) or while writing, flushing or renaming.
enum class SaveStage
{
    kCreate,
    kWrite
};

// Replaces the file at `path` with `bytes`, or creates it with `new_file_mode`.
// A symlink is followed to its target, whose folder receives the temporary file. An existing file
// keeps its mode; one that is not writable (no write permission, or no write bit at all for a
// privileged user) is refused with the file system's error. On failure the target is unchanged and
// no temporary file is left. Thread-safe: yes (for distinct paths).
Result<void> save_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                  mode_t new_file_mode = kModeShared, SaveStage* failed_stage = nullptr);

// Whether `file_name` has the form of save_file_atomically's temporary files:
// ".<target name>.tmp-" and eight characters of a-z and 0-9. Thread-safe: yes.
bool is_save_temporary_name(std::string_view file_name);

// Removes the temporary files that saves interrupted by a crash or a kill left directly in `folder`
// (regular files only, no subfolders), logging each removed path. Thread-safe: yes.
void remove_interrupted_save_temporaries(const std::filesystem::path& folder);

// What save_file_atomically checks of an existing file before it writes anything: success for a file
// that does not exist or may be replaced, else the file system's error. Follows symlinks.
Result<void> check_replaceable(const std::filesystem::path& path);

// Moves `file` into `backups_dir` (created if missing) as <stem>-<%Y%m%d_%H%M%S local time><ext>
// ("-2", "-3", ... added when that name exists) and logs where it went. Returns the new path.
Result<std::filesystem::path> move_to_backups(const std::filesystem::path& file,
                                              const std::filesystem::path& backups_dir,
                                              std::chrono::system_clock::time_point now);

// The text of an operating-system error number, e.g. "Permission denied (os error 13)".
std::string os_error_text(int error_number);

} // namespace qm
