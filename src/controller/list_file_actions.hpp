// The cue list and setlist windows' file actions (Import, Export, the save on close), and the waits
// for a file dialog that the two imports need.
#pragma once

#include "controller/windows.hpp"
#include "project/file_dialogs.hpp"
#include "project/project_transfer.hpp"

#include <filesystem>
#include <optional>

namespace qm::controller {

// Shows the open dialog and waits in a nested event loop (the windows keep painting) until it is
// answered. None: cancelled. Thread-safe: no (UI thread).
std::optional<std::filesystem::path> wait_for_open_file(project::FileDialogs& dialogs,
                                                        const project::FileDialogRequest& request);

// The folder the list dialogs start in: the configuration directory, or ".".
std::filesystem::path list_dialog_folder(const project::ProjectTaskContext& context);

// Each takes the lists, the frame rate, project.ods, the configuration directory, the dialogs and the
// controller's queue from `context`; `windows` gives the list windows whose rows an import rebuilds.
// Failures are logged; none is shown. Thread-safe: no (UI thread).

// Import: the chosen .csv or .ods replaces the cue list; the window's rows follow and every deck redraws
// its cue markers (RefreshDeckCues 1-6).
void import_cuelist_dialog(ControllerWindows* windows, const project::ProjectTaskContext& context);
// Export: the cue list into the chosen spreadsheet, its extension made "ods".
void export_cuelist_file(std::shared_ptr<const project::ProjectTaskContext> context);
// The cue list into project.ods.
void save_cuelist_on_close(const project::ProjectTaskContext& context);

// Import: the chosen .csv, .nml or .ods replaces the setlist (a failure is logged); the rows follow.
void import_setlist_dialog(ControllerWindows* windows, const project::ProjectTaskContext& context);
// Export: CSV when the chosen name ends in .csv (any case), else an ODS workbook under the name as chosen.
void export_setlist_file(std::shared_ptr<const project::ProjectTaskContext> context);
// The setlist into project.ods.
void save_setlist_on_close(const project::ProjectTaskContext& context);

} // namespace qm::controller
