// Import Project and Export Project: a whole project (cue list, setlist, name, cue scripts) moved
// between the program and a chosen .ods file; the dialogs on the UI event loop, the file work off it.
#pragma once

#include "logging/clock.hpp"
#include "messages/app_command.hpp"
#include "messages/command_sender.hpp"
#include "messages/script_command.hpp"
#include "project/cue_list.hpp"
#include "project/file_dialogs.hpp"
#include "project/file_task.hpp"
#include "project/project_metadata.hpp"
#include "project/setlist.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::project {

// What both tasks work on; every holder keeps it alive while its dialog is open.
struct ProjectTaskContext
{
    std::shared_ptr<SharedCueList> cue_list;
    std::shared_ptr<SharedSetlist> setlist;
    std::shared_ptr<ProjectMetadata> metadata;
    // The script manager's queue (the reload after an import); null: none posted.
    std::shared_ptr<CommandSender<ScriptCommand>> scripts;
    // The controller's queue (the refreshes after an import); null: none posted.
    std::shared_ptr<CommandSender<AppCommand>> controller;
    // The current frame rate, read once the dialog has answered (by Import Project on its file work's
    // thread): thread-safe.
    std::function<double()> frame_rate;
    std::filesystem::path workbook;  // project.ods
    std::filesystem::path track_log; // track_log.jsonl, which Clear History empties
    // The configuration directory; its "backups" folder takes the copy made before an import. None:
    // no backup.
    std::optional<std::filesystem::path> config_dir;
    const WallClock* clock = nullptr; // null: the system's
    std::shared_ptr<FileDialogs> dialogs;
};

// The id of every cue of every track; the caller holds the cue list's read lock.
std::vector<std::uint32_t> collect_cue_ids(const CueList& list);

// The file name of a backup taken at `when`: project-YYYYmmdd_HHMMSS.ods in local time.
std::string backup_file_name(std::chrono::system_clock::time_point when);

// Import Project: after the open dialog, `files` copies the current project.ods into backups/, reads
// the chosen file's cue list, setlist and name and writes its scripts into project.ods; then, on the
// UI thread, the lists and the name are replaced, the scripts reload and every deck and list window
// refreshes (14 posts). A failure is logged and shown in an "Import failed" box; a cue list read before
// a failing setlist replaces the cue list all the same. While `files` is busy nothing starts (WARN).
// Thread-safe: no (UI thread).
void import_project_file(std::shared_ptr<const ProjectTaskContext> context,
                         std::shared_ptr<FileTaskRunner> files);
// Export Project: after the save dialog, the cue list, setlist and name as they are then, and the
// stored scripts, go into the chosen file through the sheet writers, written by `files`. Failures are
// logged. While `files` is busy nothing starts (WARN). Thread-safe: no (UI thread).
void export_project_file(std::shared_ptr<const ProjectTaskContext> context,
                         std::shared_ptr<FileTaskRunner> files);

// The one-time move of the old separate files of the configuration directory (cuelist.csv,
// setlist.csv, scripts/script_<id>.*) into its project.ods, run at start-up while project.ods is
// missing. None: no configuration directory, nothing happens. The old files stay as they are.
// Thread-safe: yes (takes each list's lock for its step).
void migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir, SharedCueList& cue_list,
                            SharedSetlist& setlist);

// The cue id of a legacy script file's stem "script_<id>", or none.
std::optional<std::uint32_t> legacy_script_id(const std::filesystem::path& file);

} // namespace qm::project
