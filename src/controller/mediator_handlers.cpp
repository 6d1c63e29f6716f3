// Mediator handlers: shared state written on the mediator thread, window changes posted to the UI.
#include "controller/mediator_handlers.hpp"

#include "controller/model_fillers.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace qm::controller {

namespace {

// Deck numbers a Number message may carry: 0 and 1 to the deck count (0 counts as 1, above 6 as 6).
bool is_deck_value(const feed::LiveView& live, double value)
{
    // NaN fails both comparisons and is refused. Fractions pass within the range: with a limit of
    // 4, 3.7 is accepted and 4.5 is not.
    return value >= 0.0 && value <= static_cast<double>(live.active_deck_limit());
}

// The limits are tested before the cast because converting NaN or an out-of-range double to int is
// undefined. 3e9 gives 2147483647, and -2.9 is cut to -2.
int saturate_int(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

// The three number handlers drop the integer argument and use the value alone; the two text
// handlers take it as the deck number.
void register_mediator_handlers(Mediator& mediator, const std::shared_ptr<MediatorHandlerContext>& context)
{
    mediator.register_number_handler(kMediatorKeyLiveDeck, [context](std::int32_t, double value) {
        handle_live_deck_selected(*context, value);
    });
    mediator.register_number_handler(kMediatorKeyTimecodeBDeck, [context](std::int32_t, double value) {
        handle_timecode_b_deck_selected(*context, value);
    });
    mediator.register_number_handler(
        kMediatorKeyLive, [context](std::int32_t, double value) { handle_live_flag(*context, value); });
    mediator.register_text_handler(kMediatorKeyRecordCue, [context](std::int32_t deck, std::string text) {
        handle_record_cue(*context, deck, text);
    });
    mediator.register_text_handler(kMediatorKeyAddToSetlist, [context](std::int32_t deck, std::string text) {
        handle_add_to_setlist(*context, deck, text);
    });
}

// A value that passes the check goes first to the processing thread, then to the outputs and last
// to the windows. A refused value reaches none of them.
void handle_live_deck_selected(MediatorHandlerContext& context, double value)
{
    const feed::LiveView& live = *context.live;
    if (!is_deck_value(live, value)) {
        return;
    }
    // The check above keeps the value between 0 and the deck limit, so the cast is defined; it
    // drops the fraction, making 2.7 deck 2.
    const auto index = static_cast<std::uint8_t>(value);
    // The deck and its offset change together on the processing thread, between two time packets.
    post_routing(context.routing.get(), feed::brv_event::live_command::SelectLiveDeck{index});
    if (context.outputs) {
        // The layer is sent only while TCNet runs, but the deck selection below goes out
        // regardless.
        if (context.outputs->tcnet_running()) {
            context.outputs->post_tcnet_live_layer(index);
        }
        context.outputs->post_deck_selected(index);
    }
    ControllerWindows* windows = context.windows;
    // Cut the same way as the index, so the windows show the deck that was selected: 2.7 shows 2.
    const double shown = std::trunc(value);
    auto posted = context.updates->live_deck.post(context.post_to_ui, shown, [windows](double newest) {
        if (windows != nullptr) {
            show_live_deck(*windows, newest);
        }
    });
    if (!posted) {
        spdlog::error("Error updating UI: {}", posted.error());
    }
}

// Takes any value: whatever differs from zero switches the flag on, and that includes negative
// numbers and NaN. The raw value is posted to the UI, where show_live_flag applies the same test.
void handle_live_flag(MediatorHandlerContext& context, double value)
{
    const bool on = value != 0.0;
    post_routing(context.routing.get(), feed::brv_event::live_command::SetLiveFlag{on});
    if (context.outputs) {
        context.outputs->post_live(on);
    }
    ControllerWindows* windows = context.windows;
    auto posted = context.updates->live_flag.post(context.post_to_ui, value, [windows](double newest) {
        if (windows != nullptr) {
            show_live_flag(*windows, newest);
        }
    });
    if (!posted) {
        std::fprintf(stderr, "Error updating UI: %s\n", posted.error().c_str());
    }
}

// Only the processing thread is told; no output or window update follows.
void handle_timecode_b_deck_selected(MediatorHandlerContext& context, double value)
{
    if (is_deck_value(*context.live, value)) {
        post_routing(context.routing.get(),
                     feed::brv_event::live_command::SelectTimecodeB{static_cast<std::uint8_t>(value)});
    }
}

// A given text takes precedence over the deck's own title, while time and beat come from the
// snapshot. With neither text nor title, nothing is recorded or refreshed.
void handle_record_cue(MediatorHandlerContext& context, int deck, const std::string& text)
{
    // The title, time and beat position of one publish: a cue recorded as the deck's track changes is
    // filed under the track its time belongs to.
    const bool on_deck = deck >= 1 && deck <= static_cast<int>(feed::kViewerDeckCount);
    // Deck numbers outside the range get an empty snapshot, so only a given text can carry them
    // past the title check.
    const feed::DeckSnapshot snapshot =
        on_deck ? context.live->deck_snapshot(static_cast<std::size_t>(deck - 1)) : feed::DeckSnapshot{};
    const std::string& title = text.empty() ? snapshot.title : text;
    if (title.empty()) {
        return;
    }
    // The posted closures run after this call, so they take their own copies of these pointers and
    // not the context reference.
    ControllerWindows* windows = context.windows;
    auto cuelist = context.cuelist;
    auto live = context.live;
    // The cue list window's rows follow, with the recorded cue's row in sight and focused.
    auto show_recorded = [changes = context.cue_list_changes](std::optional<std::uint32_t> id) {
        if (changes) {
            changes->changed(id);
        }
    };
    // With a text but no valid deck there is no time to file it under: no cue is added, and the
    // cue list is merely told of a change without an id.
    if (!on_deck) {
        (void)context.updates->recorded_cue.post(context.post_to_ui, std::nullopt, show_recorded);
        return;
    }
    if (context.controller) {
        (void)context.controller->post(app_command::RefreshDeckCues{static_cast<std::uint8_t>(deck)});
    }
    const double time = snapshot.position;
    const double beat = snapshot.beat_position;
    std::uint32_t id = 0;
    {
        // Adding needs the exclusive lock, as readers share this mutex. It is released before
        // anything is posted.
        std::unique_lock lock(cuelist->mutex);
        id = cuelist->manager.add_cue(title, time, beat);
    }
    // Deck 1 is slot 0. Each deck has its own waiting update, so a cue on one deck can't displace
    // another deck's. When two cues on the same deck merge into one update no marker is lost,
    // because the closure reads the rows from the list when it runs.
    const auto n = static_cast<std::size_t>(deck - 1);
    (void)context.updates->deck_cues[n].post(
        context.post_to_ui, title, [windows, cuelist, live, n](const std::string& newest) {
            if (windows != nullptr) {
                show_deck_cue_markers(*windows, *cuelist, *live, newest, n);
            }
        });
    (void)context.updates->recorded_cue.post(context.post_to_ui, id, show_recorded);
}

// The track is added with an offset of 0.0, and an empty title adds nothing.
void handle_add_to_setlist(MediatorHandlerContext& context, int deck, const std::string& text)
{
    const std::string title = deck_title_or_text(*context.live, deck, text);
    if (title.empty()) {
        return;
    }
    std::vector<SetlistRow> rows;
    {
        // The rows are built under the same lock as the insertion, so they match the list as it
        // stood then. They hold the whole setlist, so when a newer update replaces a waiting one,
        // the earlier track is still in it.
        std::lock_guard lock(context.setlist->mutex);
        context.setlist->manager.add_track(title, 0.0);
        rows = setlist_rows(context.setlist->manager, context.live->configuration().frame_rate);
    }
    ControllerWindows* windows = context.windows;
    auto posted = context.updates->setlist.post(context.post_to_ui, std::move(rows),
                                                [windows](std::vector<SetlistRow> newest) {
                                                    if (windows != nullptr) {
                                                        show_setlist_rows(*windows, std::move(newest));
                                                    }
                                                });
    if (!posted) {
        std::fprintf(stderr, "Error updating UI: %s\n", posted.error().c_str());
    }
}

void show_live_deck(ControllerWindows& windows, double value)
{
    const int deck = saturate_int(value);
    if (windows::MainWindowInterface* main = windows.main_window()) {
        main->app_bridge().set_live_deck(deck);
    }
    if (BridgeWindow* monitor = windows.monitor_window()) {
        monitor->app_bridge().set_live_deck(deck);
    }
    // Hidden deck windows are passed over, unlike the main and Monitor windows, which are set
    // whenever they exist.
    for (std::size_t n = 0; n < 6; ++n) {
        BridgeWindow* deck_window = windows.deck_window(n);
        if (deck_window != nullptr && deck_window->is_visible()) {
            deck_window->app_bridge().set_live_deck(deck);
        }
    }
}

void show_live_flag(ControllerWindows& windows, double value)
{
    if (windows::MainWindowInterface* main = windows.main_window()) {
        main->app_bridge().set_on_air_flag(value != 0.0);
    }
}

// Does nothing without a main window or for a slot above 5.
void show_deck_cue_markers(ControllerWindows& windows, project::SharedCueList& cuelist,
                           const feed::LiveView& live, const std::string& title, std::size_t n)
{
    windows::MainWindowInterface* main = windows.main_window();
    if (main == nullptr || n >= 6) {
        return;
    }
    // Collected under a shared lock, which lets other readers go on, and handed to the model after
    // it is released. A title without cues gives no rows, which empties the deck's markers.
    std::vector<CueTableRow> rows;
    {
        std::shared_lock lock(cuelist.mutex);
        rows = cue_rows_for_track(cuelist.manager, title, live.configuration().frame_rate);
    }
    main->app_bridge().deck_cues_row(static_cast<int>(n))->replace_rows(std::move(rows));
}

// Without an open setlist window the rows are dropped; the shared setlist already holds the track.
void show_setlist_rows(ControllerWindows& windows, std::vector<SetlistRow> rows)
{
    if (SetlistView* window = windows.setlist_window()) {
        window->set_setlist_rows(std::move(rows));
    }
}

} // namespace qm::controller
