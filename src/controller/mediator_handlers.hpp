// The five mediator handlers (live deck, live flag, Timecode B deck, record cue, add to setlist) and
// the UI-thread closures they post.
#pragma once

#include "controller/controller.hpp"
#include "controller/cue_editor_hooks.hpp"
#include "controller/cue_list_changes.hpp"
#include "controller/latest_update.hpp"
#include "controller/mediator_outputs.hpp"
#include "controller/windows.hpp"
#include "feed/live/live_view.hpp"
#include "mediator/mediator.hpp"
#include "messages/command_sender.hpp"
#include "util/result.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::controller {

// Runs a closure later on the UI thread; fails (dropping it) when no event loop exists.
// Thread-safe: yes.
using UiPoster = std::function<Result<void>(std::function<void()>)>;

// What the handlers hold from registration on. `windows` is used only inside the posted
// closures, on the UI thread.
// The window updates the handlers post, one waiting closure per kind, so a flood of control
// messages costs the UI one update per kind and refresh.
struct MediatorUiUpdates
{
    LatestUpdate<double> live_deck;
    LatestUpdate<double> live_flag;
    std::array<LatestUpdate<std::string>, 6> deck_cues; // the title whose markers a deck shows
    LatestUpdate<std::optional<std::uint32_t>> recorded_cue;
    LatestUpdate<std::vector<SetlistRow>> setlist;
};

struct MediatorHandlerContext
{
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<project::SharedCueList> cuelist;
    std::shared_ptr<project::SharedSetlist> setlist;
    std::shared_ptr<MediatorOutputs> outputs;
    std::shared_ptr<AppCommandSender> controller;
    // The live deck, live flag and Timecode B deck go to the processing thread, their one writer.
    std::shared_ptr<RoutingSender> routing;
    UiPoster post_to_ui;
    ControllerWindows* windows = nullptr;
    // A recorded cue is told to the cue list window here (null: to nothing).
    std::shared_ptr<CueListChanges> cue_list_changes;
    std::shared_ptr<MediatorUiUpdates> updates = std::make_shared<MediatorUiUpdates>();
};

// Registers the handlers of the mediator's five keys in their fixed order: numbers 0 (live deck), 4
// (Timecode B deck) and 1 (live flag), then texts 2 (record cue) and 3 (add to setlist). Start-up does
// this before any window exists, so every control input reaches them from the start; each registered
// closure shares ownership of `context`. Thread-safe: yes.
void register_mediator_handlers(Mediator& mediator, const std::shared_ptr<MediatorHandlerContext>& context);

// Mediator thread. Each ignores out-of-range values without a message.
void handle_live_deck_selected(MediatorHandlerContext& context, double value);
void handle_live_flag(MediatorHandlerContext& context, double value);
void handle_timecode_b_deck_selected(MediatorHandlerContext& context, double value);
void handle_record_cue(MediatorHandlerContext& context, int deck, const std::string& text);
void handle_add_to_setlist(MediatorHandlerContext& context, int deck, const std::string& text);

// UI-thread closures.
// `live_deck` := value saturated to a 32-bit integer (NaN gives 0) in the main and Monitor
// windows, and in each deck window that is shown.
void show_live_deck(ControllerWindows& windows, double value);
void show_live_flag(ControllerWindows& windows, double value);
// Rebuilds deck n's cue markers in the main window from the cue list (cleared when none).
void show_deck_cue_markers(ControllerWindows& windows, project::SharedCueList& cuelist,
                           const feed::LiveView& live, const std::string& title, std::size_t n);
void show_setlist_rows(ControllerWindows& windows, std::vector<SetlistRow> rows);

} // namespace qm::controller
