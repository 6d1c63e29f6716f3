// The cue list window's cue edits on the cue table: label, time, beat, beat sync, delete, and Clear.
#pragma once

#include "project/project_transfer.hpp"
#include "windows/cue_list/cue_list_view.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::windows {

// Each handler takes the cue list, the controller's queue, the script manager's queue and the frame rate
// from `context`, and runs on the UI thread. The cue is the one record `key` names when it is not 0 (a
// row's own record: ids read from a file may repeat), else the first with the id in the track. A track,
// id or key that is not in the cue list changes nothing. None writes project.ods (closing the window,
// the cue editor and shutdown do). Each changes the list under its lock and changes the window only once
// the lock is released, through the UI thread's cue edit gate (`controller::ui_cue_edit_gate`): an edit
// committed while the window's rows change runs after that change.

// The label; every deck redraws its cue markers (RefreshDeckCues 1-6). A label longer than a workbook
// cell holds is refused with a message box (`context.dialogs`) and an ERROR; nothing changes.
void cue_list_rename_cue(const project::ProjectTaskContext& context, const std::string& track,
                         std::uint32_t id, const std::string& label, std::uint64_t key = 0);
// The time from a timecode text at the live frame rate; the track re-sorts, the window's rows (when
// given) follow and every deck redraws its markers. A text that is not a timecode: ERROR, nothing
// changes. A text equal to the cue's own timecode (a focus passing through) changes nothing, so the
// time is not re-quantised.
void cue_list_set_cue_time_text(const project::ProjectTaskContext& context, const std::string& track,
                                std::uint32_t id, std::string_view text, std::uint64_t key = 0,
                                CueListView* window = nullptr);
// The beat-grid position from a decimal number. A text that is no finite number: ERROR, nothing
// changes. A text equal to the cue's own beat text changes nothing.
void cue_list_set_cue_beat(const project::ProjectTaskContext& context, const std::string& track,
                           std::uint32_t id, std::string_view text, std::uint64_t key = 0);
void cue_list_set_beat_sync(const project::ProjectTaskContext& context, const std::string& track,
                            std::uint32_t id, bool on, std::uint64_t key = 0);
// Deletes the cue, then its script (DeleteCueScript, before anything else is posted) unless another cue
// still has its id; the window's rows are rebuilt and every deck redraws its markers. A null window:
// neither.
void cue_list_delete_cue(const project::ProjectTaskContext& context, CueListView* window,
                         const std::string& track, std::uint32_t id, std::uint64_t key = 0);
// Empties the cue list (the next cue gets id 0) and the window's rows, and deletes every removed cue's
// script: a script kept would belong to the next cue given its id.
void cue_list_clear(const project::ProjectTaskContext& context, CueListView* window);

} // namespace qm::windows
