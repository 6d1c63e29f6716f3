// Deck panel, deck window and source routing handlers.
#include "controller/deck_handlers.hpp"

#include "controller/model_fillers.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

namespace qm::controller {

namespace {

// Turns what the user does on deck panels, deck windows and the Monitor into posted commands,
// waveform zoom changes and window updates. The handlers share one borrowed context and keep no
// state of their own. Most take a deck number from 1 and subtract 1 for rows and arrays, while the
// deck window handlers get an index from 0. A zoom changes the waveform manager, then raises the
// reload flag, then asks for a redraw. Routing choices are posted first, and the main window's
// picker is then set without waiting for them to be applied.
constexpr std::uint32_t kLocalSource = 0x7F000002;

bool is_deck_number(int deck)
{
    // Guards the casts and the deck - 1 indexing in the handlers below: 0 would otherwise become a
    // huge index once made unsigned.
    return deck >= 1 && deck <= 6;
}

void post_text(DeckHandlerContext& c, std::int32_t key, int deck, const QString& text)
{
    // Without a mediator the text is dropped, and the result of the post is discarded, so callers
    // learn of neither.
    if (c.mediator != nullptr) {
        (void)c.mediator->post(mediator_message::String{key, deck, to_std(text)});
    }
}

void post_number(DeckHandlerContext& c, std::int32_t key, double value)
{
    // The middle field is a fixed 0 here; on_timecode_b_deck sends its deck number as the value
    // instead.
    if (c.mediator != nullptr) {
        (void)c.mediator->post(mediator_message::Numeric{key, 0, value});
    }
}

void zoom_step(WaveformManager& manager, std::size_t index, double direction)
{
    // Only the sign counts, so 0.2 and 5.0 both make one zoom-in step. NaN fails all three tests
    // and leaves the zoom as it is, unlike in on_monitor_zoom.
    if (direction == 0.0) {
        manager.reset_zoom(index);
    } else if (direction > 0.0) {
        manager.zoom_in(index);
    } else if (direction < 0.0) {
        manager.zoom_out(index);
    }
}

bool is_zoom_factor(double factor)
{
    return std::isfinite(factor) && factor > 0.0;
}

// What a popped-out deck window takes over from the main window's deck.
void copy_deck_values(ui::DeckValues& to, const ui::DeckValues& from)
{
    to.set_title(from.title());
    to.set_artist(from.artist());
    to.set_album(from.album());
    to.set_setlist_offset(from.setlist_offset());
    to.set_time_text(from.time_text());
    to.set_beat(from.beat());
    to.set_bpm(from.bpm());
    to.set_level(from.level());
    to.set_progress(from.progress());
    to.set_window_image(from.window_image());
}

} // namespace

Result<std::uint32_t> parse_source_address(const QString& text)
{
    // The match is exact, capitals included: "local" goes on to the octet parsing and is refused
    // there.
    if (text == QStringLiteral("Local")) {
        return kLocalSource;
    }
    const Error invalid = make_error("invalid IPv4 address syntax");
    if (text.size() > 15) {
        return invalid;
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return invalid;
    }
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        // "0" passes but "01" does not, which leaves one spelling for each octet. The limit of
        // three characters also keeps the sum below at 999 or less, so it cannot overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0'))) {
            return invalid;
        }
        std::uint32_t octet = 0;
        for (QChar ch : part) {
            // Comparing with the ASCII digits keeps out digits of other scripts, for which
            // subtracting u'0' would give a wrong value.
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
                return invalid;
            }
            octet = octet * 10 + static_cast<std::uint32_t>(ch.unicode() - u'0');
        }
        if (octet > 255) {
            return invalid;
        }
        address = (address << 8) | octet;
    }
    return address;
}

void on_deck_reload(DeckHandlerContext& c, int deck)
{
    if (is_deck_number(deck) && c.controller != nullptr) {
        (void)c.controller->post(app_command::ReloadDeck{static_cast<std::uint8_t>(deck)});
    }
}

void on_to_setlist(DeckHandlerContext& c, int deck, const QString& text)
{
    if (!text.isEmpty()) {
        post_text(c, kMediatorKeyAddToSetlist, deck, text);
    }
}

void on_rec_cue(DeckHandlerContext& c, int deck, const QString& text)
{
    // Empty text is posted as well, whereas on_to_setlist drops it.
    post_text(c, kMediatorKeyRecordCue, deck, text);
}

void on_toggle_remaining_time(DeckHandlerContext& c, int deck)
{
    // The range only keeps the cast from wrapping, so that 257 cannot arrive as deck 1.
    // DisplayRefresh::take_one_command ignores numbers outside 1 to 6.
    if (c.display_refresh != nullptr && deck >= 0 && deck <= 255) {
        (void)c.display_refresh->post(app_command::ToggleRemainingTime{static_cast<std::uint8_t>(deck)});
    }
}

void on_open_deck_in_cue_editor(DeckHandlerContext& c, int deck)
{
    if (!is_deck_number(deck)) {
        return;
    }
    windows::MainWindowInterface* main = c.windows->main_window();
    if (main == nullptr) {
        return;
    }
    const int row = deck - 1;
    const std::string title = strip_fuzzy_mark(to_std(main->app_bridge().deck_or_empty(row).title()));
    open_deck_track_in_cue_editor(c, main->app_bridge(), static_cast<std::size_t>(row), title);
}

void open_deck_track_in_cue_editor(DeckHandlerContext& c, const ui::AppBridge& main, std::size_t index,
                                   const std::string& title)
{
    const std::string artist = to_std(main.deck_or_empty(static_cast<int>(index)).artist());
    // Without a main waveform manager the key stays empty, and the editor is still retargeted by
    // title and artist.
    const std::string key =
        c.main_waveforms != nullptr ? c.main_waveforms->deck_track_key(index) : std::string();
    if (c.retarget_cue_editor) {
        c.retarget_cue_editor(true, index, title, artist, key);
    }
}

void on_popout_deck(DeckHandlerContext& c, int deck)
{
    if (!is_deck_number(deck)) {
        return;
    }
    const int row = deck - 1;
    BridgeWindow* window = c.windows->deck_window(static_cast<std::size_t>(row));
    if (window == nullptr) {
        return;
    }
    ui::AppBridge& to = window->app_bridge();
    // The values are copied on each call and before the window is shown, so it does not open on
    // old contents. Without a main window it keeps the values it has.
    if (windows::MainWindowInterface* main_window = c.windows->main_window()) {
        const ui::AppBridge& from = main_window->app_bridge();
        to.set_live_deck(from.live_deck());
        copy_deck_values(*to.deck(row), from.deck_or_empty(row));
    }
    // Only a hidden window is fitted to its content; one already on screen gets the focus and
    // keeps its size.
    if (!window->is_visible()) {
        // The view it shows at its preferred size, inside the window's 8 px margins.
        window->fit_to_content(16);
        if (auto shown = window->show(); !shown) {
            spdlog::error("Error showing {} window: {}", fmt::format("deck {}", deck), shown.error());
            return;
        }
        window->request_redraw();
    } else {
        window->focus();
    }
}

void on_zoom_button(DeckHandlerContext& c, int deck, double direction)
{
    if (!is_deck_number(deck) || c.main_waveforms == nullptr) {
        return;
    }
    zoom_step(*c.main_waveforms, static_cast<std::size_t>(deck - 1), direction);
    // The flag goes up before the redraw is requested; in the other order a frame could be drawn
    // before the reload is asked for.
    c.reloads->main.store(true, std::memory_order_relaxed);
    c.windows->request_main_redraw();
}

void on_scroll_zoom(DeckHandlerContext& c, int deck, double factor)
{
    if (!is_zoom_factor(factor) || deck < 1 || deck > 6 || c.main_waveforms == nullptr) {
        return;
    }
    c.main_waveforms->zoom_by(static_cast<std::size_t>(deck - 1), factor);
    c.reloads->main.store(true, std::memory_order_relaxed);
    c.windows->request_main_redraw();
}

void on_deck_window_zoom_button(DeckHandlerContext& c, std::size_t index, double direction)
{
    // The index counts from 0 here, so 0 to 5 pass. It is tested first because it guards the array
    // read beside it.
    if (index >= 6 || c.deck_window_waveforms[index] == nullptr) {
        return;
    }
    // The deck's index picks both the manager and the deck within it: window 3 zooms deck 3 of
    // deck_window_waveforms[3], not its deck 0.
    zoom_step(*c.deck_window_waveforms[index], index, direction);
    c.reloads->decks[index].store(true, std::memory_order_relaxed);
    if (BridgeWindow* window = c.windows->deck_window(index)) {
        window->request_redraw();
    }
}

void on_deck_window_scroll_zoom(DeckHandlerContext& c, std::size_t index, double factor)
{
    if (!is_zoom_factor(factor) || index >= 6 || c.deck_window_waveforms[index] == nullptr) {
        return;
    }
    c.deck_window_waveforms[index]->zoom_by(index, factor);
    c.reloads->decks[index].store(true, std::memory_order_relaxed);
    if (BridgeWindow* window = c.windows->deck_window(index)) {
        window->request_redraw();
    }
}

namespace {

// The Monitor's waveforms load afresh and its window draws again.
void redraw_monitor(DeckHandlerContext& c)
{
    c.reloads->monitor.store(true, std::memory_order_relaxed);
    if (BridgeWindow* window = c.windows != nullptr ? c.windows->monitor_window() : nullptr) {
        window->request_redraw();
    }
}

} // namespace

void on_monitor_zoom(DeckHandlerContext& c, double step)
{
    if (c.monitor_waveforms == nullptr) {
        return;
    }
    for (std::size_t deck = 0; deck < 6; ++deck) {
        if (step == 0.0) {
            c.monitor_waveforms->reset_zoom(deck);
        } else if (step > 0.0) {
            c.monitor_waveforms->zoom_in(deck);
        } else {
            c.monitor_waveforms->zoom_out(deck); // below 0, or not a number
        }
    }
    // One reload flag and one redraw cover all six decks, so this follows the loop.
    redraw_monitor(c);
}

void on_monitor_static_waveforms(DeckHandlerContext& c, bool on)
{
    if (c.monitor_waveforms == nullptr) {
        return;
    }
    c.monitor_waveforms->set_static_mode(on);
    redraw_monitor(c);
}

void on_deck_window_resize(DeckHandlerContext& c, std::size_t index, int code)
{
    // An empty start_system_resize is turned away too, since calling an empty std::function throws
    // std::bad_function_call.
    if (code < 0 || code > 7 || !c.start_system_resize) {
        return;
    }
    if (auto started = c.start_system_resize(index, code); !started) {
        spdlog::debug("Deck window resize unavailable: {}", started.error());
    }
}

void on_timecode_b_deck(DeckHandlerContext& c, int deck)
{
    post_number(c, kMediatorKeyTimecodeBDeck, static_cast<double>(deck));
}

void on_deck_ip_filter(DeckHandlerContext& c, int deck, const QString& text)
{
    auto address = parse_source_address(text);
    if (!address) {
        spdlog::error("Invalid IP address entered for deck filter: {}", address.error());
        return;
    }
    if (!is_deck_number(deck)) {
        return;
    }
    const int row = deck - 1;
    post_routing(c.routing,
                 feed::brv_event::routing_command::AssignSource{static_cast<std::uint8_t>(deck), *address});
    if (windows::MainWindowInterface* main = c.windows->main_window()) {
        const auto& addresses = main->app_bridge().source_addresses()->rows();
        // The index stays -1 when the address is not among the picker's rows; the assignment above
        // has been posted all the same.
        int index = -1;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (addresses[i] == text) {
                index = static_cast<int>(i);
                break;
            }
        }
        main->app_bridge().deck(row)->set_source_address_index(index);
    }
}

void on_mixer_ip_filter(DeckHandlerContext& c, const QString& text)
{
    auto address = parse_source_address(text);
    if (!address) {
        spdlog::error("Invalid IP address entered for mixer filter: {}", address.error());
        return;
    }
    post_routing(c.routing, feed::brv_event::routing_command::AssignMixerSource{*address});
}

void on_deck_source_number(DeckHandlerContext& c, int deck, int number)
{
    if (!is_deck_number(deck) || number < 0 || number > 255) {
        return;
    }
    const auto wanted = static_cast<std::uint8_t>(number);
    // The processing thread applies the choice (swapping with a deck that showed that source deck) and
    // tells the controller of a swap; until then the picker shows what was picked.
    post_routing(c.routing,
                 feed::brv_event::routing_command::ChooseSourceDeck{static_cast<std::uint8_t>(deck), wanted});
    if (windows::MainWindowInterface* main = c.windows->main_window()) {
        // Source decks count from 1 and picker rows from 0: number 3 selects row 2, while 0 and 1
        // both select row 0.
        main->app_bridge().deck(deck - 1)->set_source_deck_index(wanted > 0 ? wanted - 1 : 0);
    }
}

void on_mixer_assignment(DeckHandlerContext& c, int value)
{
    // Values outside 0 to 255 become 0 instead of wrapping in the cast, which would turn 257 into
    // 1. The message is posted either way.
    const auto assignment = static_cast<std::uint8_t>(value >= 0 && value <= 255 ? value : 0);
    post_routing(c.routing, feed::brv_event::routing_command::AssignMixerDeck{assignment});
}

void on_deck_select(DeckHandlerContext& c, int key, double value)
{
    // The key comes from the caller, so one handler serves several selections.
    post_number(c, key, value);
}

} // namespace qm::controller
