// The Actions window's handlers over the project's task context: the track history's export, Clear
// History and Clear Cache.
#pragma once

#include "project/project_transfer.hpp"
#include "project/track_logger.hpp"

#include <filesystem>
#include <memory>

namespace qm::windows {

// Copies both ends and posts the export of the tracks played between them to the UI thread's event loop,
// returning before the save dialog opens; the export checks the period, asks for the file through the
// context's dialogs and writes the CSV. Without an event loop, a context or its dialogs nothing happens.
// Thread-safe: no (UI thread).
void start_track_history_export(std::shared_ptr<const project::ProjectTaskContext> project,
                                const project::LocalDateTime& start, const project::LocalDateTime& end);

// Empties the context's track_log.jsonl ("Cleared track logs"); events not yet flushed stay pending.
// Thread-safe: no (UI thread).
void clear_track_history(const project::ProjectTaskContext& project);

// What a clearing of the cache did.
struct CacheClearing
{
    int removed = 0;
    int failed = 0;
};

// Deletes every entry of `config_dir`'s "cache" folder, which stays: a real folder with its contents, a
// link as itself (never what it points to), anything else as one file. A missing configuration folder
// or an unreadable cache folder is an ERROR and removes nothing; an entry that cannot be removed is a
// WARN and counted failed, and the rest goes on; "Cleared cache: {} removed, {} failed" ends it.
// Thread-safe: no (UI thread).
CacheClearing clear_cache(const std::optional<std::filesystem::path>& config_dir);

} // namespace qm::windows
