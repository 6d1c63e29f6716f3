// The cue editor's handlers: pointing it at a track, refreshing its rows after an edit, saving the cue
// list, its own actions (add, drag, snap, centre, link, and the cue table's edits) and the hooks the
// controller calls.
#pragma once

#include "controller/cue_editor_hooks.hpp"
#include "controller/windows.hpp"
#include "feed/live/beat_grid.hpp"
#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "project/cue_list.hpp"
#include "project/file_dialogs.hpp"
#include "project/file_task.hpp"
#include "ui/display_views.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "windows/cue_editor/cue_editor_view.hpp"
#include "windows/display_state.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::windows {

// What the cue editor's handlers work on; made once at start-up, which shares it with the controller's
// hooks (`cue_editor_hooks`). A member left unset makes the steps that need it do nothing.
// Thread-safe: no (UI thread only).
struct CueEditorContext
{
    controller::ControllerWindows* windows = nullptr; // the main window's deck titles
    CueEditorViewRef editor;                          // set by the module as it makes the window
    std::shared_ptr<project::SharedCueList> cue_list;
    std::shared_ptr<const feed::LiveView> live; // the frame rate a retarget gives the editor
    std::shared_ptr<controller::CueEditorLinkState> link = std::make_shared<controller::CueEditorLinkState>();
    // The beat grid of the editor's track, which add, drag, snap and time edits read.
    std::shared_ptr<feed::SharedBeatgrid> beatgrid = std::make_shared<feed::SharedBeatgrid>();
    waveform::DeckWaveformManager* editor_waveforms = nullptr; // slot 0 is the editor's
    controller::WaveformManager* main_waveforms = nullptr;     // the decks' track keys
    std::optional<std::filesystem::path> cache_dir;
    std::filesystem::path workbook; // project.ods
    AppCommandSender* controller = nullptr;
    std::shared_ptr<WaveformReloads> reloads; // the editor's redraw flag
    project::FileDialogs* dialogs = nullptr;  // the message box of a refused edit; null: none
};

// Points the editor at a track: saves the cue list first when another title was shown, writes the link
// state and the window (link, no playhead, title, artist, frame rate, no selection, a fresh view), loads
// the track's waveform and beat grid (none for an empty key; a missing waveform logs INFO), fills the
// rows and shows the window (or raises and redraws it).
void retarget_cue_editor(CueEditorContext& c, bool linked, std::size_t deck, const std::string& title,
                         const std::string& artist, const std::string& key);
// The editor's marker and table rows for `title`, written as a difference: a changed cue changes its row.
// The rows are read under the cue list's lock and shown after it, through the cue edit gate.
void refresh_cue_editor_models(CueEditorView& editor, project::SharedCueList& cue_list,
                               const std::string& title, double rate);
// The cue list into project.ods; a failure is logged with `reason`.
void save_cuelist_to_project(const CueEditorContext& c, std::string_view reason);
// The window's close: a copy of the cue list written into project.ods by `files` (the cue list window's
// runner, `controller::save_cuelist_copy`), so that the close returns at once; null `files`: written here.
// A failure is logged.
void save_cuelist_on_editor_close(const CueEditorContext& c, project::FileTaskRunner* files);

// A right click: a cue at the time (0 for a negative or NaN one) with the grid's beat, selected.
void cue_editor_add_cue(CueEditorContext& c, double time);
// A marker let go at `time`: the cue's time, its beat from the grid (a whole beat when beat-synced).
void cue_editor_finish_drag(CueEditorContext& c, int id, double time);
// The drag step: the time on the nearest beat when `snap`, else the time itself (also without a grid).
double snap_time_to_beat(CueEditorContext& c, double time, bool snap);
void cue_editor_center_on_cue(CueEditorContext& c, int id);
// 0 (Off) stops following but keeps the track; 1-6 retargets to that deck's track.
void cue_editor_link_changed(CueEditorContext& c, int choice);

// The cue table's edits, on the editor's track whatever track they carry, on the record `key` names
// when it is not 0 (the row's own), else on the first cue with the id. A time sets the beat from the
// grid too; a bad timecode is logged and changes nothing, as do bad beat text and a text equal to the
// cue's own. A label longer than a workbook cell holds is refused with a message box (`dialogs`). The
// delete keeps the cue's script. The rows refresh once the cue list's lock is released (through the
// cue edit gate), and a linked deck redraws its markers.
void cue_editor_rename_cue(CueEditorContext& c, int id, const std::string& label, std::uint64_t key = 0);
void cue_editor_set_cue_time_text(CueEditorContext& c, int id, std::string_view text, std::uint64_t key = 0);
void cue_editor_set_cue_beat(CueEditorContext& c, int id, std::string_view text, std::uint64_t key = 0);
void cue_editor_set_cue_beat_sync(CueEditorContext& c, int id, bool on, std::uint64_t key = 0);
void cue_editor_delete_cue(CueEditorContext& c, int id, std::uint64_t key = 0);

// The hooks the controller calls: retarget, a cue arrival's model refresh, the refresh after an edit
// (nothing while the window is hidden).
controller::CueEditorHooks cue_editor_hooks(const std::shared_ptr<CueEditorContext>& c);

// One display-refresh frame, while the window is shown and linked to a deck: a new title on that deck (the
// fuzzy mark stripped; none keeps the track) retargets the editor through `retarget`, logged, and the
// playhead follows the deck's position (written only when it moved).
void follow_linked_deck(CueEditorContext& c, const ui::RefreshFrame& frame,
                        const controller::RetargetCueEditor& retarget);
// Subscribes follow_linked_deck on `c` to the refresh's frames; unset `retarget`: retarget_cue_editor.
void subscribe_cue_editor(ui::DisplayViews& views, const std::shared_ptr<CueEditorContext>& c,
                          controller::RetargetCueEditor retarget = {});

} // namespace qm::windows
