// The cue list window's cue edits: each takes the cue list's write lock once and posts the deck
// refreshes while holding it (the controller reads them later on this same thread); the window changes
// only after the lock is released.
#include "windows/cue_list/cue_list_edits.hpp"

#include "controller/cue_edit_gate.hpp"
#include "controller/cue_edits.hpp"
#include "messages/app_command.hpp"
#include "messages/script_command.hpp"
#include "util/cue_rows.hpp"
#include "util/timecode.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace qm::windows {

using controller::fits_workbook_cell;
using controller::parse_beat_text;
using controller::shown_cue_row;
using controller::ui_cue_edit_gate;

namespace {

constexpr std::uint8_t kDeckCount = 6;

// Deck numbers start at 1, so the loop includes its upper bound and posts for 1, 2, 3, 4, 5 and 6.
// The result of each post is dropped: a refused refresh does not undo the edit.
void post_deck_refreshes(const project::ProjectTaskContext& context)
{
    if (!context.controller) {
        return;
    }
    for (std::uint8_t deck = 1; deck <= kDeckCount; ++deck) {
        (void)context.controller->post(app_command::RefreshDeckCues{deck});
    }
}

double frame_rate(const project::ProjectTaskContext& context)
{
    // Without a frame rate source, timecodes are read and shown at 25 frames per second.
    return context.frame_rate ? context.frame_rate() : 25.0;
}

} // namespace

void cue_list_rename_cue(const project::ProjectTaskContext& context, const std::string& track,
                         std::uint32_t id, const std::string& label, std::uint64_t key)
{
    // The label is checked before the gate, so a refused one never becomes a pending edit.
    if (!context.cue_list || !fits_workbook_cell(label, "label", context.dialogs.get())) {
        return;
    }
    // Everything is captured by value because the gate may run the edit after this function has
    // returned. A reference to the caller's label could be dead by then.
    ui_cue_edit_gate().edit([context, cue_list = context.cue_list, track, id, label, key] {
        std::unique_lock lock(cue_list->mutex);
        cue_list->manager.set_cue_label(track, id, label, key);
        post_deck_refreshes(context);
    });
}

void cue_list_set_cue_time_text(const project::ProjectTaskContext& context, const std::string& track,
                                std::uint32_t id, std::string_view text, std::uint64_t key,
                                CueListView* window)
{
    if (!context.cue_list) {
        return;
    }
    // The text is copied into a string, since a view would not keep its characters alive until a
    // delayed edit. The window is held as a plain pointer and must still exist when the edit runs.
    ui_cue_edit_gate().edit([context, cue_list = context.cue_list, track, id, text = std::string(text), key,
                             window] {
        // Read once, when the edit runs, so the comparison, the parsing and the rebuilt rows all
        // use the same rate.
        const double rate = frame_rate(context);
        {
            std::unique_lock lock(cue_list->mutex);
            project::CueList& list = cue_list->manager;
            // The comparison is with the text the row shows, not with the stored seconds. At 25
            // frames per second a cue at 10.01 s lies at frame 250.25, so reading its own timecode
            // back would shift it onto a whole frame.
            if (const auto row = shown_cue_row(list, track, id, rate, key); row && row->timecode == text) {
                return;
            }
            const std::optional<double> seconds = parse_timecode_text(text, rate);
            if (!seconds) {
                // Returning here leaves the list as it was and also skips the deck refreshes and
                // the rebuild.
                spdlog::error("Failed to convert timecode to position for track {} cue {}", track, id);
                return;
            }
            list.set_cue_time(track, id, *seconds, key);
            post_deck_refreshes(context);
        }
        // The track is in its new order: the rows follow.
        if (window != nullptr) {
            build_cuelist_rows(*window, *cue_list, rate);
        }
    });
}

void cue_list_set_cue_beat(const project::ProjectTaskContext& context, const std::string& track,
                           std::uint32_t id, std::string_view text, std::uint64_t key)
{
    if (!context.cue_list) {
        return;
    }
    // A beat edit posts no deck refresh and rebuilds no rows, unlike a time edit, which can
    // reorder the track.
    ui_cue_edit_gate().edit([context, cue_list = context.cue_list, track, id, text = std::string(text), key] {
        std::unique_lock lock(cue_list->mutex);
        project::CueList& list = cue_list->manager;
        // The frame rate is needed only because the helper builds the whole shown row; the beat
        // text alone is compared.
        if (const auto row = shown_cue_row(list, track, id, frame_rate(context), key);
            row && row->beat_text == text) {
            return;
        }
        const std::optional<double> beat = parse_beat_text(text);
        if (!beat) {
            spdlog::error("Failed to read beat position \"{}\" for track {} cue {}: not a number", text,
                          track, id);
            return;
        }
        list.set_cue_beatgrid(track, id, *beat, key);
    });
}

void cue_list_set_beat_sync(const project::ProjectTaskContext& context, const std::string& track,
                            std::uint32_t id, bool on, std::uint64_t key)
{
    if (!context.cue_list) {
        return;
    }
    // A flag has no text to parse or compare, so the value is stored as given, even when it equals
    // the old one.
    ui_cue_edit_gate().edit([cue_list = context.cue_list, track, id, on, key] {
        std::unique_lock lock(cue_list->mutex);
        cue_list->manager.set_cue_beat_sync(track, id, on, key);
    });
}

void cue_list_delete_cue(const project::ProjectTaskContext& context, CueListView* window,
                         const std::string& track, std::uint32_t id, std::uint64_t key)
{
    ui_cue_edit_gate().edit([context, window, track, id, key] {
        // Without a cue list there is no record to remove, but the script is found by id alone and
        // can still be deleted.
        if (!context.cue_list) {
            if (context.scripts) {
                (void)context.scripts->post(script_command::DeleteCueScript{id});
            }
            return;
        }
        {
            std::unique_lock lock(context.cue_list->mutex);
            project::CueList& list = context.cue_list->manager;
            // The removal must come before the ids are read. With two cues of id 4, deleting one
            // leaves 4 in the list and the script stays; deleting the second leaves none and the
            // script goes.
            list.remove_cue(track, id, key);
            // Scripts belong to ids: another cue with the same id (a file may repeat one) keeps it.
            const std::vector<std::uint32_t> ids = list.cue_ids();
            // The search covers the ids of the whole list, not just this track's, because a script
            // is addressed by id without a track.
            if (context.scripts && std::find(ids.begin(), ids.end(), id) == ids.end()) {
                (void)context.scripts->post(script_command::DeleteCueScript{id});
            }
            if (window != nullptr) {
                post_deck_refreshes(context);
            }
        }
        if (window != nullptr) {
            build_cuelist_rows(*window, *context.cue_list, frame_rate(context));
        }
    });
}

void cue_list_clear(const project::ProjectTaskContext& context, CueListView* window)
{
    if (!context.cue_list) {
        return;
    }
    ui_cue_edit_gate().edit([context, window] {
        std::vector<std::uint32_t> removed;
        {
            std::unique_lock lock(context.cue_list->mutex);
            // The ids are collected before clear(), as afterwards nothing would tell which scripts
            // to delete. Both steps share one lock, so no cue can slip in between them.
            removed = context.cue_list->manager.cue_ids();
            context.cue_list->manager.clear();
        }
        if (window != nullptr) {
            build_cuelist_rows(*window, *context.cue_list, frame_rate(context));
        }
        // All ids travel in one message, and an already empty list sends none.
        if (context.scripts && !removed.empty()) {
            (void)context.scripts->post(script_command::DeleteCueScripts{std::move(removed)});
        }
    });
}

} // namespace qm::windows
