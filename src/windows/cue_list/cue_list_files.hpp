// The cue list window's file actions: Import and Export, one at a time on the window's file runner, and
// the save on close.
#pragma once

#include "project/file_task.hpp"
#include "project/project_transfer.hpp"
#include "windows/cue_list/cue_list_view.hpp"

#include <memory>

namespace qm::windows {

// Each takes the cue list, the frame rate, project.ods, the configuration directory, the dialogs and the
// controller's queue from `context`; `window` gives the cue list window whose rows an import rebuilds.
// The file is read or written by `files` after the dialog: while its task runs, another press is
// refused with a WARN. A read is parsed before any lock is taken and swapped in on the UI thread; a
// failed one changes nothing. Failures are logged. Thread-safe: no (UI thread).

// Import: the chosen .csv or .ods replaces the cue list; the window's rows follow and every deck redraws
// its cue markers (RefreshDeckCues 1-6). A box tells the operator "N cues imported" with the records
// left out and why, or, titled "Import failed", the reader's reason: then the list stays as it was.
void import_cuelist_dialog(CueListViewRef window, std::shared_ptr<const project::ProjectTaskContext> context,
                           std::shared_ptr<project::FileTaskRunner> files);
// Export: the cue list as it was when the file was chosen, into that spreadsheet with its extension
// made "ods".
void export_cuelist_file(std::shared_ptr<const project::ProjectTaskContext> context,
                         std::shared_ptr<project::FileTaskRunner> files);
// The window's close: the cue list into project.ods as `controller::save_cuelist_copy` saves it; a
// failure is logged.
bool save_cuelist_on_close(const project::ProjectTaskContext& context, project::FileTaskRunner* files);

} // namespace qm::windows
