// The controller's dispatch, its small handlers, the source list and the deck copy and swap.
#include "controller/controller.hpp"

#include "controller/deck_handlers.hpp"
#include "controller/handlers.hpp"
#include "controller/model_fillers.hpp"
#include "feed/live/leader_choice.hpp"
#include "services/ui_events.hpp"
#include "util/text.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace qm::controller {

using namespace detail;

namespace {

// Values of the configuration's fader_control_mode. The crossfader acts on the live deck only in
// kFaderXfade, the channel faders only in the other three; with any other value neither does,
// though fader levels are still shown.
constexpr std::uint8_t kFaderLtp = 1;
constexpr std::uint8_t kFaderHtp = 2;
constexpr std::uint8_t kFaderXfade = 3;
constexpr std::uint8_t kFaderLhtp = 4;

void post_live_deck(ControllerContext& c, double deck)
{
    // Without a mediator the change is dropped, and a refused post is not reported.
    if (c.mediator != nullptr) {
        (void)c.mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, deck});
    }
}

void on_refresh_deck_cues(ControllerContext& c, ui::AppBridge& main, std::uint8_t deck)
{
    if (!is_deck_number(deck)) {
        return;
    }
    const int row = deck - 1;
    // The cue list is looked up by the title without its fuzzy mark, so a marked and an unmarked
    // title find the same cues.
    const std::string title = strip_fuzzy_mark(to_std(main.deck_or_empty(row).title()));
    std::vector<CueTableRow> rows;
    {
        // The rows are built as a copy under the shared lock, which ends with this block; the
        // table model is replaced after that, so a writer does not wait for the UI.
        std::shared_lock lock(c.cuelist->mutex);
        // A track the cue list does not know leaves the rows on show as they are, rather than
        // emptying the table.
        if (c.cuelist->manager.cues_for_track(title) == nullptr) {
            return;
        }
        rows = cue_rows_for_track(c.cuelist->manager, title, c.live->configuration().frame_rate);
    }
    main.deck_cues_row(row)->replace_rows(std::move(rows));
    // Released first: the editor's refresh reads the cue list under its own lock, and a shared lock
    // taken twice on one thread can deadlock behind a waiting writer.
    if (c.cue_editor_link && c.cue_editor_link->title == title && c.cue_editor.refresh_models) {
        c.cue_editor.refresh_models(title);
    }
}

void on_next_cue(ControllerContext& c, ui::AppBridge& main, const app_command::NextCue& m)
{
    const QString label = to_qstring(m.label);
    // The poster's countdown is shown as a 32-bit integer, saturated.
    const int value = static_cast<int>(std::min<std::uint64_t>(m.value, 2147483647U));
    auto write = [&](ui::AppBridge& bridge) {
        bridge.set_cue_window_text(label);
        bridge.set_cue_window_value(value);
        bridge.set_cue_window_in_beats(m.in_beats);
    };
    write(main);
    // The cue window has a bridge of its own, so the same three values are written twice. When the
    // window is not open, only the main one gets them.
    if (BridgeWindow* cue = c.windows->cue_window()) {
        write(cue->app_bridge());
    }
}

void on_cue_fired(ControllerContext& c, const app_command::CueFired& m)
{
    if (BridgeWindow* cue = c.windows->cue_window()) {
        ui::AppBridge& bridge = cue->app_bridge();
        bridge.set_cue_window_event_text(to_qstring(m.label));
        // The count moves on with each fired cue, so two cues with the same label in a row still
        // differ in something the window can see.
        bridge.set_cue_window_event_count(bridge.cue_window_event_count() + 1);
    }
}

void on_fader_level(ControllerContext& c, const app_command::FaderLevel& m)
{
    const feed::LiveView& live = *c.live;
    // The mode decides only what is sent to the mediator. The level is stored for display in every
    // mode, further down.
    const std::uint8_t mode = live.configuration().fader_control_mode;
    const std::uint8_t current = live.live().live_deck;
    const bool valid = is_deck_number(m.deck);
    if (mode == kFaderLtp) {
        // The mediator's live-deck handler checks the deck against the deck count.
        post_live_deck(c, m.deck);
    } else if (mode == kFaderHtp && valid && c.mediator != nullptr) {
        // The level goes on as received, neither clamped nor checked for NaN; the cleaned-up value
        // below is for the display alone.
        feed::choose_leader_deck(m.deck, m.level, current, live, *c.mediator);
    } else if (mode == kFaderLhtp && valid && c.mediator != nullptr) {
        feed::update_deck_level(live, m.deck, m.level, current, *c.mediator);
    }
    if (!valid) {
        return;
    }
    // NaN is tested first because std::clamp would hand it back unchanged. Other values are held
    // to 0 to 1, so 1.2 is shown as 1.
    const double level = std::isnan(m.level) ? 0.0 : std::clamp(static_cast<double>(m.level), 0.0, 1.0);
    // Decks are numbered from 1 and the stored levels from 0; the validity check above keeps the
    // subtraction from wrapping at deck 0.
    if (c.fader_levels) {
        // The windows show it at the display refresh's next tick, with whatever else came by then.
        c.fader_levels->set(m.deck - 1U, level);
        // The level is stored before the change is noted, so a refresh woken by the note finds the
        // new value.
        if (c.display) {
            c.display->note_change();
        }
    }
}

void on_crossfader_level(ControllerContext& c, const app_command::CrossfaderLevel& m)
{
    const feed::LiveView& live = *c.live;
    // The exact centre belongs to neither side and keeps the live deck as it is. NaN has to be
    // caught here, since it fails the comparison below and would count as side 2.
    if (live.configuration().fader_control_mode != kFaderXfade || m.value == 0.5F || std::isnan(m.value)) {
        return;
    }
    // Below the centre means source deck 1, above it source deck 2: 0.2 gives 1 and 0.8 gives 2.
    const std::uint8_t side = m.value < 0.5F ? 1 : 2;
    const std::size_t n = live.active_deck_limit();
    // A copy taken once, so the whole search sees one state of the routing.
    const feed::DeckRouting routing = live.routing();
    for (std::size_t k = 0; k < n; ++k) {
        // The first viewer deck showing that source deck wins. With source decks 2, 1, 1 and a
        // value of 0.2, k = 1 matches and deck 2 goes live; deck 3 is not considered.
        if (routing.decks[k].source_deck != side) {
            continue;
        }
        const auto deck = static_cast<std::uint8_t>(k + 1);
        // The crossfader reports many values on the same side, so nothing is posted when the deck
        // is already live. The search ends here either way, so that a later deck with the same
        // source deck cannot take over.
        if (deck != live.live().live_deck) {
            post_live_deck(c, deck);
        }
        return;
    }
}

} // namespace

std::string source_text(std::uint32_t address)
{
    return feed::source_address_label(address);
}

void post_routing(RoutingSender* routing, feed::brv_event::RoutingCommand command)
{
    if (routing == nullptr || routing->post(feed::brv_event::Command{0, std::move(command)})) {
        spdlog::warn("Routing change dropped: the feed processing has stopped or its queue is full");
    }
}

bool auto_assign_from_environment(const char* bind_value)
{
    // The null test comes first because strcmp needs a real string, and an unset environment
    // variable reads as null. The match is exact and case-sensitive: "auto" counts, "Auto" does
    // not.
    return bind_value != nullptr && std::strcmp(bind_value, "auto") == 0;
}

namespace detail {

void on_source_list(ControllerContext& c, ui::AppBridge& main)
{
    // The newest list, whatever the number of changes since the last wake; an unchanged list (a wake
    // that raced with the previous one) redoes nothing.
    const auto newest = c.source_list.take_newer();
    if (!newest) {
        return;
    }
    const std::vector<std::string>& listed = *newest;
    std::vector<QString> addresses;
    addresses.reserve(listed.size());
    for (const auto& address : listed) {
        addresses.push_back(to_qstring(address));
    }
    // The rows go in before any picker index is set, because those indexes are positions in this
    // list.
    main.source_addresses()->replace_rows(addresses);

    // The routing as the processing thread has it, with the assignments made below: their posts may
    // not have been applied yet.
    feed::DeckRouting state = c.live->routing();
    if (c.auto_assign && !listed.empty()) {
        // As if the operator had picked the first source in each empty picker.
        DeckHandlerContext pick;
        pick.windows = c.windows;
        pick.live = c.live;
        pick.routing = c.routing;
        const QString first = addresses.front();
        const auto first_address = parse_source_address(first);
        for (std::size_t d = 0; d < feed::kViewerDeckCount; ++d) {
            if (state.decks[d].source_id == 0) {
                spdlog::info("Auto-assigning BRV source {} to deck {}", listed.front(), d + 1);
                on_deck_ip_filter(pick, static_cast<int>(d + 1), first);
                // Recorded in the local copy so that the picker below shows the assignment at
                // once. If the text does not parse, the copy keeps 0 and the picker is not moved.
                if (first_address) {
                    state.decks[d].source_id = *first_address;
                }
            }
        }
        if (state.mixer_source == 0) {
            spdlog::info("Auto-assigning BRV source {} to the mixer", listed.front());
            on_mixer_ip_filter(pick, first);
            if (first_address) {
                state.mixer_source = *first_address;
            }
        }
    }

    // Compares labels, not numbers, so source_text must yield the same text as the feed's list,
    // "Local" included. The result is empty for a source that is not listed.
    auto position_of = [&](std::uint32_t address) -> std::optional<int> {
        const std::string text = source_text(address);
        const auto found = std::find(listed.begin(), listed.end(), text);
        if (found == listed.end()) {
            return std::nullopt;
        }
        return static_cast<int>(found - listed.begin());
    };
    for (std::size_t d = 0; d < feed::kViewerDeckCount; ++d) {
        // A deck without a source keeps its picker index, and so does one whose source has left
        // the list; neither is reset to the first entry.
        if (state.decks[d].source_id == 0) {
            continue;
        }
        if (auto position = position_of(state.decks[d].source_id)) {
            main.deck(static_cast<int>(d))->set_source_address_index(*position);
        }
    }
    if (state.mixer_source != 0) {
        if (auto position = position_of(state.mixer_source)) {
            main.set_mixer_source_index(*position);
        }
    }
    main.set_mixer_deck(state.mixer_deck);
    if (c.features) {
        // Raised last, when the rows and the picker indexes are already in place for whoever
        // reacts to the event.
        c.features->events.raise(services::ui_event::SourceListShown{listed});
    }
}

void on_copy_deck(ControllerContext& c, ui::AppBridge& main, const app_command::CopyDeck& m)
{
    // Read before anything is written. An invalid source deck gives an empty title, which skips
    // the waveform part below.
    const QString title = is_deck_number(m.from) ? main.deck_or_empty(m.from - 1).title() : QString();
    // Copying a deck onto itself changes no texts but still goes on to load its waveforms again.
    if (is_deck_number(m.from) && is_deck_number(m.to) && m.from != m.to) {
        const int from = m.from - 1;
        const int to = m.to - 1;
        main.deck(to)->set_title(main.deck_or_empty(from).title());
        main.deck(to)->set_artist(main.deck_or_empty(from).artist());
        main.deck(to)->set_album(main.deck_or_empty(from).album());
    }
    if (is_deck_number(m.to) && !title.isEmpty()) {
        const std::size_t k = m.to - 1U;
        // Cache files are looked up by the MD5 of the title without its fuzzy mark, so both
        // spellings of a track lead to the same file.
        const std::string key = compute_md5_hex(strip_fuzzy_mark(to_std(title)));
        if (c.main_waveforms != nullptr) {
            // A failed load is logged and the rest still runs: the monitor and deck window views
            // are separate managers and may succeed on their own.
            if (auto loaded = c.main_waveforms->load_waveform_file(k, key); !loaded) {
                spdlog::error("CopyDeck: failed to load waveform for deck {}: {}", m.to, loaded.error());
            }
        }
        if (c.monitor_waveforms != nullptr) {
            if (auto loaded = c.monitor_waveforms->load_waveform_file(k, key); !loaded) {
                spdlog::error("CopyDeck: failed to load monitor waveform for deck {}: {}", m.to,
                              loaded.error());
            }
        }
        load_deck_window_waveform(c, k, key);
        // Asks for a redraw of this deck's view only, and comes after the loads so that the
        // request follows the new data.
        c.reloads->decks[k].store(true, std::memory_order_relaxed);
        feed::remember_reloaded_deck_track_key(k, key);
    }
    if (c.own_queue != nullptr) {
        (void)c.own_queue->post(app_command::ReloadDeck{m.to});
    }
}

void on_swap_decks(ControllerContext& c, ui::AppBridge& main, const app_command::SwapDecks& m)
{
    // Unlike a copy, a swap of a deck with itself does nothing at all, not even a reload.
    if (m.a == m.b || !is_deck_number(m.a) || !is_deck_number(m.b)) {
        return;
    }
    struct Texts
    {
        QString title, artist, album;
    };
    auto read = [&](int row) {
        return Texts{main.deck_or_empty(row).title(), main.deck_or_empty(row).artist(),
                     main.deck_or_empty(row).album()};
    };
    const int a = m.a - 1;
    const int b = m.b - 1;
    // Both decks are read before either is written; reading b after a had been overwritten would
    // leave the same track on both.
    const Texts of_a = read(a);
    const Texts of_b = read(b);
    // The pickers show the source decks the processing thread published with the swap.
    const feed::DeckRouting routing = c.live->routing();
    for (const int row : {a, b}) {
        // Source decks count from 1 and picker entries from 0, so source deck 3 selects entry 2. A
        // source deck of 0 selects the first entry.
        const std::uint8_t source_deck = routing.decks[static_cast<std::size_t>(row)].source_deck;
        main.deck(row)->set_source_deck_index(source_deck > 0 ? source_deck - 1 : 0);
    }
    const double rate = c.live->configuration().frame_rate;
    BridgeWindow* monitor = c.windows->monitor_window();

    // Gives one row the other deck's track: texts in both windows, waveforms, the remembered track
    // key and the cue rows.
    auto receive = [&](int row, const Texts& texts) {
        const auto k = static_cast<std::size_t>(row);
        // The monitor window may be closed; its bridge is then null and is skipped.
        for (ui::AppBridge* bridge : {&main, monitor != nullptr ? &monitor->app_bridge() : nullptr}) {
            if (bridge != nullptr) {
                bridge->deck(row)->set_title(texts.title);
                bridge->deck(row)->set_artist(texts.artist);
                bridge->deck(row)->set_album(texts.album);
            }
        }
        const std::string title = strip_fuzzy_mark(to_std(texts.title));
        const std::string key = compute_md5_hex(title);
        if (c.main_waveforms != nullptr) {
            if (auto loaded = c.main_waveforms->load_waveform_file(k, key); !loaded) {
                spdlog::error("SwapDecks: failed to load waveform for deck {}: {}", row + 1, loaded.error());
            }
        }
        if (c.monitor_waveforms != nullptr) {
            if (auto loaded = c.monitor_waveforms->load_waveform_file(k, key); !loaded) {
                spdlog::error("SwapDecks: failed to load monitor waveform for deck {}: {}", row + 1,
                              loaded.error());
            }
        }
        load_deck_window_waveform(c, k, key);
        // The key remembered for the deck must follow its new title, or the deck would still be
        // tied to the track it had before the swap.
        feed::remember_deck_track_key(k, key);
        std::vector<CueTableRow> rows;
        {
            // The lock covers only the building of the rows, and the table is filled after it is
            // released. A track without cues is not treated specially here, unlike in
            // on_refresh_deck_cues.
            std::shared_lock lock(c.cuelist->mutex);
            rows = cue_rows_for_track(c.cuelist->manager, title, rate);
        }
        main.deck_cues_row(row)->replace_rows(std::move(rows));
    };
    // Crosswise: row a receives what b showed, and row b what a showed.
    receive(a, of_b);
    receive(b, of_a);
    // Set once, after both decks hold their new data, instead of once for each deck.
    c.reloads->main.store(true, std::memory_order_relaxed);
    c.reloads->monitor.store(true, std::memory_order_relaxed);
    // The reloads are queued, not called, so each runs as a command of its own after the swap has
    // finished.
    if (c.own_queue != nullptr) {
        (void)c.own_queue->post(app_command::ReloadDeck{m.a});
        (void)c.own_queue->post(app_command::ReloadDeck{m.b});
    }
}

} // namespace detail

void handle_app_command(ControllerContext& c, AppCommand command)
{
    // A null window set yields a null main window, so the single test below covers both. The
    // handlers after it use c.windows without checking it again.
    windows::MainWindowInterface* main_window = c.windows != nullptr ? c.windows->main_window() : nullptr;
    // Tested before the main window is, so that a feature's command still runs when that window
    // has gone.
    if (const auto* feature = std::get_if<app_command::FeatureCommand>(&command)) {
        // A feature's own command needs no window of the controller's.
        try {
            if (c.features) {
                c.features->dispatch(*feature);
            }
        } catch (const std::exception& e) {
            spdlog::error("Failed to handle application command: {}", e.what());
        }
        return;
    }
    if (main_window == nullptr) {
        return;
    }
    ui::AppBridge& main = main_window->app_bridge();
    // An exception from one handler is logged and ends that command only; the loop in
    // run_app_controller_step goes on with the next. What the handler had already changed stays
    // changed.
    try {
        std::visit(
            [&](auto& m) {
                using T = std::decay_t<decltype(m)>;
                namespace ac = app_command;
                if constexpr (std::is_same_v<T, ac::TrackChanged>) {
                    on_track_changed(c, main, m);
                } else if constexpr (std::is_same_v<T, ac::RefreshDeckCues>) {
                    on_refresh_deck_cues(c, main, m.deck);
                } else if constexpr (std::is_same_v<T, ac::RefreshCueListWindow>) {
                    if (c.cue_list_changes) {
                        c.cue_list_changes->changed();
                    }
                } else if constexpr (std::is_same_v<T, ac::RefreshSetlistWindow>) {
                    SetlistView* window = c.windows->setlist_window();
                    // A closed or hidden setlist window is not rebuilt; the command is then spent
                    // without effect.
                    if (window != nullptr && window->is_visible()) {
                        build_setlist_rows(*window, *c.setlist, c.live->configuration().frame_rate);
                    }
                } else if constexpr (std::is_same_v<T, ac::LoopChanged>) {
                    on_loop_changed(c, m);
                } else if constexpr (std::is_same_v<T, ac::NextCue>) {
                    on_next_cue(c, main, m);
                } else if constexpr (std::is_same_v<T, ac::CueFired>) {
                    on_cue_fired(c, m);
                } else if constexpr (std::is_same_v<T, ac::SourceListChanged>) {
                    on_source_list(c, main);
                } else if constexpr (std::is_same_v<T, ac::WaveformArrived>) {
                    // Waveform and beatgrid arrivals share one handler, and the last argument
                    // tells them apart: true for a waveform.
                    on_waveform_arrived(c, main, m.key, true);
                } else if constexpr (std::is_same_v<T, ac::BeatgridArrived>) {
                    on_waveform_arrived(c, main, m.key, false);
                } else if constexpr (std::is_same_v<T, ac::CuesArrived>) {
                    on_cues_arrived(c, main, m.key);
                } else if constexpr (std::is_same_v<T, ac::ReloadDeck>) {
                    on_reload_deck(c, main, m.deck);
                } else if constexpr (std::is_same_v<T, ac::FaderLevel>) {
                    on_fader_level(c, m);
                } else if constexpr (std::is_same_v<T, ac::CrossfaderLevel>) {
                    on_crossfader_level(c, m);
                } else if constexpr (std::is_same_v<T, ac::CopyDeck>) {
                    on_copy_deck(c, main, m);
                } else if constexpr (std::is_same_v<T, ac::SwapDecks>) {
                    on_swap_decks(c, main, m);
                } else if constexpr (std::is_same_v<T, ac::FeatureCommand>) {
                    // Dispatched above.
                } else {
                    // Reached only for the one type left over, so a command type added to the
                    // variant without a branch of its own fails to compile instead of being
                    // ignored silently.
                    static_assert(std::is_same_v<T, ac::ToggleRemainingTime>);
                    // Travels on the display refresh's queue; nothing to do here.
                }
            },
            command);
    } catch (const std::exception& e) {
        spdlog::error("Failed to handle application command: {}", e.what());
    }
}

std::size_t run_app_controller_step(ControllerContext& context, CommandQueue<AppCommand>& queue,
                                    std::size_t limit)
{
    std::size_t handled = 0;
    // The limit keeps the UI thread from being held by a long queue, or by handlers that post
    // further commands. With 300 queued and a limit of 256, this returns 256 and leaves 44 for the
    // next call.
    while (handled < limit) {
        auto command = queue.try_receive();
        if (!command) {
            break;
        }
        handle_app_command(context, std::move(*command));
        // Counts commands taken from the queue, including those that were dropped for want of a
        // main window or ended in a logged error.
        ++handled;
    }
    return handled;
}

void flush_track_log_tick(project::TrackLog& logger)
{
    // The logger logs its own failures and keeps what it could not write for the next tick.
    (void)logger.flush_to_file();
}

} // namespace qm::controller
