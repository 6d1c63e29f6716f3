// The cue editor's handlers. The beat grid's lock and the cue list's are never held together: a beat is
// read from the grid before the cue list is locked.
#include "windows/cue_editor/cue_editor_handlers.hpp"

#include "controller/cue_edit_gate.hpp"
#include "controller/cue_edits.hpp"
#include "controller/list_file_actions.hpp"
#include "controller/model_fillers.hpp"
#include "messages/app_command.hpp"
#include "project/cue_sheet.hpp"
#include "util/text.hpp"
#include "util/timecode.hpp"
#include "waveform/cache_files.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qm::windows {

using controller::cue_rows_for_track;
using controller::find_cue;
using controller::fits_workbook_cell;
using controller::parse_beat_text;
using controller::shown_cue_row;
using controller::strip_fuzzy_mark;
using controller::to_std;
using controller::ui_cue_edit_gate;

namespace {

// The editor's track from the link state, the editor window, the cue id as the cue list keeps it.
struct EditTarget
{
    // Never empty in a target from edit_target, which returns nothing while the link state has no
    // title.
    std::string title;
    bool linked = false;
    std::size_t deck = 0;
    CueEditorView* editor = nullptr;
};

CueEditorView* editor_of(const CueEditorContext& c)
{
    return c.editor ? c.editor() : nullptr;
}

// The guard shared by the edits: a value means there is a track title, a cue list and an editor
// window, so callers use all three without checking again. It copies the link state, so a later
// retarget does not change a target already taken.
std::optional<EditTarget> edit_target(CueEditorContext& c)
{
    if (!c.link || c.link->title.empty() || !c.cue_list) {
        return std::nullopt;
    }
    CueEditorView* editor = editor_of(c);
    if (editor == nullptr) {
        return std::nullopt;
    }
    return EditTarget{c.link->title, c.link->linked, c.link->deck, editor};
}

// After an edit: the rows, and the linked deck's markers.
void after_edit(CueEditorContext& c, const EditTarget& t)
{
    // This takes the cue list's lock itself, so callers must have released theirs: a shared_mutex
    // must not be locked again by the thread that holds it.
    refresh_cue_editor_models(*t.editor, *c.cue_list, t.title, t.editor->frame_rate());
    // Only a linked deck with index 0 to 5 is refreshed; the command counts decks from 1, so index
    // 2 is posted as 3.
    if (t.linked && c.controller != nullptr && t.deck < 6) {
        (void)c.controller->post(app_command::RefreshDeckCues{static_cast<std::uint8_t>(t.deck + 1)});
    }
}

double grid_beat(CueEditorContext& c, double seconds)
{
    return c.beatgrid ? feed::beat_at_time(*c.beatgrid, seconds) : 0.0;
}

double rounded_half_away(double value)
{
    return std::round(value);
}

// One stretch of the grid: from `position` (beat `start_beat`) at `period` seconds a beat, up to
// `end_time` (beat `end_beat`) unless it is unbounded.
struct Segment
{
    double position = 0.0;
    double start_beat = 0.0;
    double period = 0.0;
    double end_time = 0.0;
    double end_beat = 0.0;
    bool unbounded = false;
};

// Turns the markers into stretches, one per marker in the same order, each starting at the beat
// where the one before ended. A marker at 0.5 s with 4 beats to the next, and a last one at 2.5 s
// with 120 bpm, give beats 0 to 4 at (2.5 - 0.5) / 4 = 0.5 s a beat, then an open stretch from
// beat 4 at 60 / 120 = 0.5 s.
std::vector<Segment> grid_segments(const std::vector<feed::BeatgridMarker>& markers)
{
    constexpr std::uint32_t kEndless = std::numeric_limits<std::uint32_t>::max();
    std::vector<Segment> segments;
    std::uint32_t beats = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const feed::BeatgridMarker& m = markers[i];
        Segment s;
        s.position = m.position;
        s.start_beat = beats;
        // The last marker has no next one to measure to, so its tempo gives the period; without a
        // tempo the segment is a single point with period 0.
        if (i + 1 == markers.size()) {
            s.period = m.bpm > 0.0F ? 60.0 / m.bpm : 0.0;
            s.unbounded = s.period > 0.0;
            s.end_time = m.position;
            s.end_beat = beats;
            segments.push_back(s);
            break;
        }
        const feed::BeatgridMarker& next = markers[i + 1];
        std::uint32_t beats_after = beats;
        if (next.position > m.position) {
            const std::uint32_t n = std::max<std::uint32_t>(m.beats_to_next, 1);
            s.period = (static_cast<double>(next.position) - m.position) / n;
            s.end_time = m.position + n * s.period;
            // The sum stops at the largest 32-bit value instead of wrapping round to a small beat
            // number.
            beats_after = beats > kEndless - n ? kEndless : beats + n;
            s.unbounded = m.beats_to_next == kEndless;
        } else {
            s.end_time = m.position;
        }
        s.end_beat = beats_after;
        segments.push_back(s);
        beats = beats_after;
    }
    return segments;
}

} // namespace

void save_cuelist_to_project(const CueEditorContext& c, std::string_view reason)
{
    if (!c.cue_list) {
        return;
    }
    // Held shared through the whole save: other readers go on, while edits wait until it is done.
    std::shared_lock lock(c.cue_list->mutex);
    if (auto saved = project::save_cuelist_sheet(c.cue_list->manager, c.workbook); !saved) {
        spdlog::error("Failed to save cuelist ({}): {}", reason, saved.error());
    }
}

void save_cuelist_on_editor_close(const CueEditorContext& c, project::FileTaskRunner* files)
{
    if (c.cue_list) {
        (void)controller::save_cuelist_copy(*c.cue_list, c.workbook, files, [](const std::string& error) {
            spdlog::error("Failed to save cuelist ({}): {}", "cue editor close", error);
        });
    }
}

void refresh_cue_editor_models(CueEditorView& editor, project::SharedCueList& cue_list,
                               const std::string& title, double rate)
{
    ui_cue_edit_gate().change_window([&] {
        std::vector<CueTableRow> rows;
        {
            // The list is locked only while the rows are built; the editor's setters run after the
            // release, so whatever they trigger can lock the list again.
            std::shared_lock lock(cue_list.mutex);
            rows = cue_rows_for_track(cue_list.manager, title, rate, title);
        }
        editor.set_marker_rows(rows);
        editor.set_table_rows(std::move(rows));
    });
}

// Moves the editor to another track in a fixed order: save the old track's edits, switch the link
// state, reset the view, then load waveform, grid and cue rows and show the window. An empty `key`
// skips the waveform file and the grid markers, while the cues are still found by title.
void retarget_cue_editor(CueEditorContext& c, bool linked, std::size_t deck, const std::string& title,
                         const std::string& artist, const std::string& key)
{
    CueEditorView* editor = editor_of(c);
    if (editor == nullptr || !c.link) {
        return;
    }
    // Saved before the title is overwritten; the same title again, as when only the linked deck
    // changes, saves nothing.
    if (!c.link->title.empty() && c.link->title != title) {
        save_cuelist_to_project(c, "cue editor retarget");
    }
    c.link->linked = linked;
    c.link->deck = deck;
    c.link->title = title;
    c.link->linked_copy = linked;
    c.link->deck_copy = deck;

    const double rate = c.live ? c.live->configuration().frame_rate : 25.0;
    editor->set_link_deck(linked ? static_cast<int>(deck) + 1 : 0);
    editor->set_playhead_time(-1.0F);
    editor->set_track(title, artist);
    editor->set_frame_rate(static_cast<float>(rate));
    editor->set_selected_cue_id(-1);
    editor->reset_view();

    if (c.editor_waveforms != nullptr) {
        // Cleared before loading, so a track with no cached waveform does not show the one before
        // it.
        c.editor_waveforms->with_renderer(0, [](waveform::WaveformRenderer& r) { r.clear_waveform_data(); });
        c.editor_waveforms->set_deck_track_key(0, "");
        if (!key.empty()) {
            if (auto loaded = c.editor_waveforms->load_waveform_file(0, key); !loaded) {
                spdlog::info("Cue editor: no cached waveform for {}: {}", title, loaded.error());
            }
        }
        c.editor_waveforms->load_beatgrid(0);
    }
    if (c.beatgrid) {
        std::vector<feed::BeatgridMarker> markers;
        if (!key.empty()) {
            markers = waveform::read_beatgrid_markers(c.cache_dir, key);
        }
        std::lock_guard lock(c.beatgrid->mutex);
        c.beatgrid->markers = markers.empty() ? std::nullopt : std::optional(std::move(markers));
    }
    if (c.cue_list) {
        refresh_cue_editor_models(*editor, *c.cue_list, title, rate);
    }
    if (c.reloads) {
        c.reloads->cue_editor.store(true, std::memory_order_relaxed);
    }
    editor->show_or_raise();
}

void cue_editor_add_cue(CueEditorContext& c, double time)
{
    const auto t = edit_target(c);
    if (!t) {
        return;
    }
    const double at = time > 0.0 ? time : 0.0;
    const double beat = grid_beat(c, at);
    {
        std::unique_lock lock(c.cue_list->mutex);
        (void)c.cue_list->manager.add_cue(t->title, at, beat);
    }
    after_edit(c, *t);
    // The refresh just before rebuilt the marker rows from the list that now holds the new cue; it
    // is looked for by its time, and with no match the selection is left as it was.
    for (const CueTableRow& row : t->editor->marker_rows()) {
        if (std::fabs(static_cast<double>(row.time) - at) < 0.000001) {
            t->editor->set_selected_cue_id(row.id);
            break;
        }
    }
}

void cue_editor_finish_drag(CueEditorContext& c, int id, double time)
{
    // The link state is checked directly instead of through edit_target, so the new time is stored
    // even when the editor window is gone; the refresh and selection below are then skipped.
    if (id < 0 || !c.link || c.link->title.empty() || !c.cue_list) {
        return;
    }
    const std::string title = c.link->title;
    double beat = grid_beat(c, time);
    const auto cue_id = static_cast<std::uint32_t>(id);
    {
        std::unique_lock lock(c.cue_list->mutex);
        project::CueList& list = c.cue_list->manager;
        list.set_cue_time(title, cue_id, time);
        if (const project::Cue* cue = find_cue(list, title, cue_id); cue != nullptr && cue->beat_sync) {
            // A beat-synced cue gets a whole beat, so 16.4 becomes 16 and 16.5 becomes 17; the
            // time passed to the list above is not rounded.
            beat = rounded_half_away(beat);
        }
        list.set_cue_beatgrid(title, cue_id, beat);
    }
    if (const auto t = edit_target(c)) {
        after_edit(c, *t);
        t->editor->set_selected_cue_id(id);
    }
}

// Finds the nearest beat number for the time, then turns that number back into a time. With
// markers at 0.5 s (4 beats to the next) and 2.5 s, 1.3 s is (1.3 - 0.5) / 0.5 = 1.6 beats, rounds
// to beat 2 and gives 0.5 + 2 x 0.5 = 1.5 s. With snapping off or no grid the time comes back
// unchanged.
double snap_time_to_beat(CueEditorContext& c, double time, bool snap)
{
    if (!snap || !c.beatgrid) {
        return time;
    }
    // Held to the end, because `markers` and `first` refer into the shared grid.
    std::lock_guard lock(c.beatgrid->mutex);
    if (!c.beatgrid->markers || c.beatgrid->markers->empty()) {
        return time;
    }
    const std::vector<feed::BeatgridMarker>& markers = *c.beatgrid->markers;
    const feed::BeatgridMarker& first = markers.front();
    const auto t = static_cast<double>(static_cast<float>(time));
    const std::vector<Segment> segments = grid_segments(markers);
    double b = 0.0;
    if (t <= first.position) {
        if (first.bpm <= 0.0F) {
            return first.position;
        }
        // Before the first marker its tempo is carried backwards: at 120 bpm with the marker at
        // 0.5 s, 0.1 s is -0.8 beats and rounds to -1, which becomes 0.0 s below.
        b = std::round(static_cast<float>((t - first.position) * first.bpm / 60.0));
    } else {
        std::size_t i = 0;
        while (i + 1 < segments.size() && !segments[i].unbounded && segments[i].end_time <= t) {
            ++i;
        }
        const Segment& s = segments[i];
        b = s.period > 0.0 ? s.start_beat + rounded_half_away((t - s.position) / s.period) : s.start_beat;
    }
    double snapped = 0.0;
    if (b <= 0.0) {
        snapped = first.bpm > 0.0F ? first.position + b * 60.0 / first.bpm : first.position;
    } else {
        std::size_t i = 0;
        // Searched again by beat, since rounding can cross into the next segment: in the same grid
        // 2.4 s is 3.8 beats, rounds to 4, and beat 4 belongs to the marker at 2.5 s.
        while (i + 1 < segments.size() && !segments[i].unbounded && segments[i].end_beat <= b) {
            ++i;
        }
        const Segment& s = segments[i];
        snapped = s.position + (b - s.start_beat) * s.period;
    }
    return static_cast<float>(snapped);
}

void cue_editor_center_on_cue(CueEditorContext& c, int id)
{
    CueEditorView* editor = editor_of(c);
    if (id < 0 || editor == nullptr) {
        return;
    }
    for (const CueTableRow& row : editor->marker_rows()) {
        if (row.id == id) {
            editor->center_on_time(row.time);
            return;
        }
    }
}

void cue_editor_link_changed(CueEditorContext& c, int choice)
{
    if (choice < 1 || choice > 6) {
        if (c.link) {
            // A choice outside 1 to 6 only stops follow_linked_deck, which reads this copy; the
            // editor keeps its track.
            c.link->linked_copy = false;
        }
        return;
    }
    const auto deck = static_cast<std::size_t>(choice - 1);
    windows::MainWindowInterface* main = c.windows != nullptr ? c.windows->main_window() : nullptr;
    if (main == nullptr) {
        return;
    }
    const int row = choice - 1;
    const std::string title = strip_fuzzy_mark(to_std(main->app_bridge().deck_or_empty(row).title()));
    const std::string artist = to_std(main->app_bridge().deck_or_empty(row).artist());
    const std::string key =
        c.main_waveforms != nullptr ? c.main_waveforms->deck_track_key(deck) : std::string();
    spdlog::info("Cue editor: link -> deck {} (title {}, hash {})", choice, title, key);
    retarget_cue_editor(c, true, deck, title, artist, key);
}

void cue_editor_rename_cue(CueEditorContext& c, int id, const std::string& label, std::uint64_t key)
{
    if (!fits_workbook_cell(label, "label", c.dialogs)) {
        return;
    }
    // The lambda holds the context by reference and the label by value, so the context must
    // outlive every run the gate makes of it.
    ui_cue_edit_gate().edit([&c, id, label, key] {
        // The target is taken when the edit runs, so the edit applies to the track open at that
        // moment.
        const auto t = edit_target(c);
        if (!t || id < 0) {
            return;
        }
        {
            std::unique_lock lock(c.cue_list->mutex);
            c.cue_list->manager.set_cue_label(t->title, static_cast<std::uint32_t>(id), label, key);
        }
        after_edit(c, *t);
    });
}

void cue_editor_set_cue_time_text(CueEditorContext& c, int id, std::string_view text, std::uint64_t key)
{
    // The text is copied because a string_view does not own its characters, and the lambda could
    // outlast them.
    ui_cue_edit_gate().edit([&c, id, text = std::string(text), key] {
        const auto t = edit_target(c);
        if (!t || id < 0) {
            return;
        }
        const auto cue_id = static_cast<std::uint32_t>(id);
        const double rate = t->editor->frame_rate();
        {
            // This lock ends with its block; the exclusive lock further down must not be asked for
            // while the same thread still holds it shared.
            std::shared_lock lock(c.cue_list->mutex);
            // Text equal to what the row shows is no edit: returning keeps the stored time, which
            // may be finer than its timecode.
            if (const auto row = shown_cue_row(c.cue_list->manager, t->title, cue_id, rate, key);
                row && row->timecode == text) {
                return;
            }
        }
        if (const std::optional<double> seconds = parse_timecode_text(text, rate)) {
            const double beat = grid_beat(c, *seconds);
            std::unique_lock lock(c.cue_list->mutex);
            c.cue_list->manager.set_cue_time(t->title, cue_id, *seconds, key);
            c.cue_list->manager.set_cue_beatgrid(t->title, cue_id, beat, key);
        } else {
            spdlog::error("Cue editor: bad timecode {} for cue {}", text, id);
        }
        after_edit(c, *t);
    });
}

void cue_editor_set_cue_beat(CueEditorContext& c, int id, std::string_view text, std::uint64_t key)
{
    ui_cue_edit_gate().edit([&c, id, text = std::string(text), key] {
        const auto t = edit_target(c);
        if (!t || id < 0) {
            return;
        }
        const auto cue_id = static_cast<std::uint32_t>(id);
        {
            // One exclusive lock covers the comparison and the write, so no other thread can
            // change the cue between them.
            std::unique_lock lock(c.cue_list->mutex);
            project::CueList& list = c.cue_list->manager;
            if (const auto row = shown_cue_row(list, t->title, cue_id, t->editor->frame_rate(), key);
                row && row->beat_text == text) {
                return;
            }
            const std::optional<double> beat = parse_beat_text(text);
            if (!beat) {
                spdlog::error("Failed to read beat position \"{}\" for track {} cue {}: not a number", text,
                              t->title, id);
                return;
            }
            list.set_cue_beatgrid(t->title, cue_id, *beat, key);
        }
        after_edit(c, *t);
    });
}

void cue_editor_set_cue_beat_sync(CueEditorContext& c, int id, bool on, std::uint64_t key)
{
    ui_cue_edit_gate().edit([&c, id, on, key] {
        const auto t = edit_target(c);
        if (!t || id < 0) {
            return;
        }
        {
            std::unique_lock lock(c.cue_list->mutex);
            c.cue_list->manager.set_cue_beat_sync(t->title, static_cast<std::uint32_t>(id), on, key);
        }
        after_edit(c, *t);
    });
}

void cue_editor_delete_cue(CueEditorContext& c, int id, std::uint64_t key)
{
    ui_cue_edit_gate().edit([&c, id, key] {
        const auto t = edit_target(c);
        if (!t || id < 0) {
            return;
        }
        {
            std::unique_lock lock(c.cue_list->mutex);
            // The cast relies on the check above, as a negative id would turn into a large
            // unsigned one.
            c.cue_list->manager.remove_cue(t->title, static_cast<std::uint32_t>(id), key);
        }
        after_edit(c, *t);
    });
}

controller::CueEditorHooks cue_editor_hooks(const std::shared_ptr<CueEditorContext>& c)
{
    controller::CueEditorHooks hooks;
    hooks.retarget = [c](bool linked, std::size_t deck, const std::string& title, const std::string& artist,
                         const std::string& key) {
        retarget_cue_editor(*c, linked, deck, title, artist, key);
    };
    // A waveform or beat grid that arrives for the editor's track replaces what it shows.
    hooks.on_arrival = [c](const std::string& key, bool is_waveform) {
        // An arrival for another track is ignored: its key must equal the one on the editor's
        // waveform slot 0.
        if (c->editor_waveforms == nullptr || key.empty() || c->editor_waveforms->deck_track_key(0) != key) {
            return;
        }
        if (is_waveform) {
            (void)c->editor_waveforms->reload_deck_waveform(0);
        } else {
            c->editor_waveforms->load_beatgrid(0);
            std::vector<feed::BeatgridMarker> markers = waveform::read_beatgrid_markers(c->cache_dir, key);
            std::lock_guard lock(c->beatgrid->mutex);
            c->beatgrid->markers = markers.empty() ? std::nullopt : std::optional(std::move(markers));
        }
        if (c->reloads) {
            c->reloads->cue_editor.store(true, std::memory_order_relaxed);
        }
    };
    hooks.refresh_models = [c](const std::string& title) {
        CueEditorView* editor = editor_of(*c);
        if (editor != nullptr && editor->is_visible() && c->cue_list) {
            refresh_cue_editor_models(*editor, *c->cue_list, title, editor->frame_rate());
        }
    };
    return hooks;
}

// Runs on each refresh frame: it retargets the editor when the linked deck has another title, then
// moves the playhead to the deck's position. An empty deck title keeps the current track.
void follow_linked_deck(CueEditorContext& c, const ui::RefreshFrame& frame,
                        const controller::RetargetCueEditor& retarget)
{
    CueEditorView* editor = editor_of(c);
    const auto& link = c.link;
    if (editor == nullptr || !editor->is_visible() || !link || !link->linked_copy || link->deck_copy >= 6) {
        return;
    }
    const std::size_t deck = link->deck_copy;
    if (windows::MainWindowInterface* main_window =
            c.windows != nullptr ? c.windows->main_window() : nullptr) {
        ui::AppBridge& main = main_window->app_bridge();
        const int row = static_cast<int>(deck);
        // Stripped as in cue_editor_link_changed, so the mark alone does not make the title differ
        // from the link's.
        const std::string title = strip_fuzzy_mark(to_std(main.deck_or_empty(row).title()));
        if (!title.empty() && title != link->title) {
            const std::string artist = to_std(main.deck_or_empty(row).artist());
            spdlog::info("Cue editor: following deck {} to {} (was {})", deck + 1, title, link->title);
            if (retarget) {
                // retarget_cue_editor stores the new title in the link, so the next frame finds no
                // difference and does not retarget again.
                retarget(true, deck, title, artist, compute_md5_hex(title));
            }
        }
    }
    const auto position = static_cast<float>(frame.decks[deck].position);
    // A move of half a millisecond or less is dropped: from 10.0 s, 10.0003 writes nothing and
    // 10.001 does.
    if (std::fabs(editor->playhead_time() - position) > 0.0005F) {
        editor->set_playhead_time(position);
    }
}

void subscribe_cue_editor(ui::DisplayViews& views, const std::shared_ptr<CueEditorContext>& c,
                          controller::RetargetCueEditor retarget)
{
    if (!retarget) {
        retarget = cue_editor_hooks(c).retarget;
    }
    // The subscription shares ownership of the context, so the context lives for as long as the
    // views keep the callback.
    views.subscribe([c, retarget = std::move(retarget)](
                        const ui::RefreshFrame& frame) { follow_linked_deck(*c, frame, retarget); },
                    {});
}

} // namespace qm::windows
