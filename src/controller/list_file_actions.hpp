// The setlist window's file actions (Import, Export, the save on close), the file work the list windows
// and Import and Export Project run off the UI thread, the waits for a file dialog that the two list
// imports need, and the cue list's save that the cue list window's close and the cue editor share.
#pragma once

#include "controller/windows.hpp"
#include "project/file_dialogs.hpp"
#include "project/file_task.hpp"
#include "project/project_transfer.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qm::controller {

// One task at a time each: the cue list window's, the setlist window's and the project's imports and
// exports. Thread-safe: no (UI thread).
struct FileWork
{
    explicit FileWork(const project::FileTaskRunner::Post& post)
        : cue_list(post), setlist(post), project(post)
    {
    }

    // Each runner's task gets until `limit` from now, all together; see FileTaskRunner::stop.
    void stop(std::chrono::milliseconds limit);

    project::FileTaskRunner cue_list;
    project::FileTaskRunner setlist;
    project::FileTaskRunner project;
};

// Shows the open dialog and waits in a nested event loop (the windows keep painting) until it is
// answered. None: cancelled. Thread-safe: no (UI thread).
std::optional<std::filesystem::path> wait_for_open_file(project::FileDialogs& dialogs,
                                                        const project::FileDialogRequest& request);

// The folder the list dialogs start in: the configuration directory, or ".".
std::filesystem::path list_dialog_folder(const project::ProjectTaskContext& context);

// The cue list window's and the cue editor's save: a copy of the cue list as it is now (taken under its
// lock), written into the workbook by `files` after any task it runs, the latest such save replacing one
// still waiting (FileTaskRunner::start_next), so that the caller returns at once; null `files`: written here.
// `failed` is told the writer's error, on the runner's thread. False when nothing was started: the runner has
// stopped (the shutdown saves write the list then).
bool save_cuelist_copy(project::SharedCueList& cue_list, const std::filesystem::path& workbook,
                       project::FileTaskRunner* files, std::function<void(const std::string&)> failed);

// Each takes the lists, the frame rate, project.ods, the configuration directory, the dialogs and the
// controller's queue from `context`; `windows` gives the setlist window whose rows an import rebuilds.
// The file is read or written by `files` after the dialog: while its task runs, another press is
// refused with a WARN. A read is parsed before any lock is taken and swapped in on the UI thread; a
// failed one changes nothing. Failures are logged, not shown. Thread-safe: no (UI thread).

// Import: the chosen .csv, .nml or .ods replaces the setlist (a failure is logged); the rows follow.
void import_setlist_dialog(ControllerWindows* windows,
                           std::shared_ptr<const project::ProjectTaskContext> context,
                           std::shared_ptr<project::FileTaskRunner> files);
// Export: CSV when the chosen name ends in .csv (any case), else an ODS workbook under the name as chosen.
void export_setlist_file(std::shared_ptr<const project::ProjectTaskContext> context,
                         std::shared_ptr<project::FileTaskRunner> files);
// The setlist into project.ods.
void save_setlist_on_close(const project::ProjectTaskContext& context);

} // namespace qm::controller
