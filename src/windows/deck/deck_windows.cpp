// The deck windows: their backend, their panels' actions and their making.
#include "windows/deck/deck_windows.hpp"

#include "windows/windows.hpp"

#include <QQmlContext>
#include <QVariant>

#include <spdlog/spdlog.h>

#include <cmath>
#include <utility>

namespace qm::windows {

namespace {

// Runs the separate deck windows, one for each slot in the window set. A backend object serves the
// window frame: dragging, hiding and resizing. An actions object serves the deck panel and passes
// its requests on to the main window's actions, except zoom, which it sends to the deck handlers
// under its own index. Playback values come from a subscription to the display's refresh frames,
// while cue rows and source addresses are taken from the main window, which therefore has to exist
// first.
int at_least(double value, int minimum)
{
    // With a minimum of 100, 250.6 gives 251 and 99.9 gives 100. NaN fails the comparison and
    // infinity the finite test, so both give 100 and never reach the rounding.
    return value >= minimum && std::isfinite(value) ? int(std::lround(value)) : minimum;
}

} // namespace

std::optional<Qt::Edges> deck_window_resize_edges(int direction)
{
    // Codes 0 to 3 are single sides and 4 to 7 corners, made of two edges each. These numbers are
    // a contract with whoever calls resize_requested. Any other number gives no value, which the
    // caller treats as nothing to do.
    switch (direction) {
    case 0:
        return Qt::Edges(Qt::LeftEdge);
    case 1:
        return Qt::Edges(Qt::RightEdge);
    case 2:
        return Qt::Edges(Qt::TopEdge);
    case 3:
        return Qt::Edges(Qt::BottomEdge);
    case 4:
        return Qt::TopEdge | Qt::LeftEdge;
    case 5:
        return Qt::TopEdge | Qt::RightEdge;
    case 6:
        return Qt::BottomEdge | Qt::LeftEdge;
    case 7:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return std::nullopt;
    }
}

void DeckWindowBackend::start_drag()
{
    // The QML is given the backend while the window is being created, but attach comes only
    // afterwards, so each handler tests `window_` before using it.
    if (window_) {
        window_->start_drag_or_log("Deck window drag unavailable: {}");
    }
}

void DeckWindowBackend::hide_window()
{
    if (window_) {
        window_->hide();
    }
}

void DeckWindowBackend::resize_to(double width, double height)
{
    if (window_) {
        // Width and height are limited separately, so dragging one below its minimum does not hold
        // back the other.
        window_->resize(at_least(width, kMinWidth), at_least(height, kMinHeight));
    }
}

void DeckWindowBackend::resize_requested(int direction)
{
    const auto edges = deck_window_resize_edges(direction);
    // The tests run left to right: the window system is asked only when there is a window and the
    // direction is known. An unknown direction is ignored silently; a refused request leaves a
    // debug line.
    if (window_ && edges && !window_->start_resize(*edges)) {
        spdlog::debug("Deck window resize unavailable: {}", "the window system refused the request");
    }
}

DeckWindowActions::DeckWindowActions(std::size_t index, MainWindow& main,
                                     std::shared_ptr<controller::DeckHandlerContext> decks, QObject* parent)
    : ui::DeckPanelActions(parent), index_(index), main_(&main), decks_(std::move(decks))
{
}

ui::DeckPanelActions* DeckWindowActions::main() const
{
    // Looked up again at each call and null without a main window, in which case the forwarding
    // methods below drop the request.
    return main_ ? &main_->deck_actions() : nullptr;
}

void DeckWindowActions::send_mediator_number(int key, double value)
{
    // The pattern of the forwarding methods: arguments go on unchanged, including the deck number
    // the panel gave, so the main window handles the request as if it came from its own panel.
    if (auto* m = main()) {
        m->send_mediator_number(key, value);
    }
}
void DeckWindowActions::record_cue(int deck, const QString& title)
{
    if (auto* m = main()) {
        m->record_cue(deck, title);
    }
}
void DeckWindowActions::add_to_setlist(int deck, const QString& title)
{
    if (auto* m = main()) {
        m->add_to_setlist(deck, title);
    }
}
void DeckWindowActions::deck_filter_changed(int deck, const QString& address)
{
    if (auto* m = main()) {
        m->deck_filter_changed(deck, address);
    }
}
void DeckWindowActions::choose_source_deck(int deck, int source_deck)
{
    if (auto* m = main()) {
        m->choose_source_deck(deck, source_deck);
    }
}
void DeckWindowActions::reload_deck(int deck)
{
    if (auto* m = main()) {
        m->reload_deck(deck);
    }
}
// The panel's deck number is left unnamed because it is not used: `index_` tells which window is
// zoomed. This keeps a deck window's zoom apart from the main window's, and it works without the
// main window's actions.
void DeckWindowActions::zoom_deck(int, double step)
{
    if (decks_) {
        controller::on_deck_window_zoom_button(*decks_, index_, step);
    }
}
void DeckWindowActions::scroll_zoom_deck(int, double factor)
{
    if (decks_) {
        // Takes a factor where the button above takes a step, and goes to its own handler; again
        // `index_` picks the window.
        controller::on_deck_window_scroll_zoom(*decks_, index_, factor);
    }
}
void DeckWindowActions::toggle_deck_time_mode(int deck)
{
    if (auto* m = main()) {
        m->toggle_deck_time_mode(deck);
    }
}
void DeckWindowActions::pop_out_deck(int deck)
{
    if (auto* m = main()) {
        m->pop_out_deck(deck);
    }
}
void DeckWindowActions::open_deck_in_cue_editor(int deck)
{
    if (auto* m = main()) {
        m->open_deck_in_cue_editor(deck);
    }
}

void subscribe_deck_window(ui::DisplayViews& views, int row, ui::AppBridge& bridge)
{
    // The same zero-based number in two types: `row` for the bridge and the visibility test,
    // `deck` for indexing the frame's arrays. Both are captured by value, as the subscription
    // outlives this call.
    const auto deck = static_cast<std::size_t>(row);
    views.subscribe(ui::guarded(&bridge,
                                [row, deck](ui::AppBridge& b, const ui::RefreshFrame& frame) {
                                    // Values are not stored up for a hidden window: they stay as
                                    // last shown, and the first frame after it becomes visible
                                    // brings them up to date.
                                    if (!frame.deck_window_visible(row)) {
                                        return; // a hidden window costs nothing
                                    }
                                    const ui::RefreshDeck& shown = frame.decks[deck];
                                    ui::DeckValues* values = b.deck(row);
                                    // A null overview means this frame brings no image, and the
                                    // one already shown stays.
                                    if (shown.overview != nullptr) {
                                        values->set_window_image(*shown.overview);
                                    }
                                    values->set_progress(shown.fraction);
                                    values->set_time_text(shown.time_text);
                                    values->set_bpm(static_cast<float>(shown.bpm));
                                    values->set_beat(shown.beat);
                                    // A frame without levels leaves the last level standing; it is
                                    // not reset to zero.
                                    if (frame.has_levels) {
                                        values->set_level(frame.levels[deck]);
                                    }
                                }),
                    ui::guarded(&bridge, [row](ui::AppBridge& b, const ui::TrackShown& track) {
                        // The callback is told of tracks on every row, so each window picks out
                        // its own. Visibility is not tested here, so a hidden window's track texts
                        // stay current.
                        if (track.row == row) {
                            show_track_texts(b, track);
                        }
                    }));
}

namespace {

constexpr std::string_view kName = "deck windows";

Result<void> create_deck_windows(const controller::ProgramContext& program, WindowModuleContext& c)
{
    // The loop below borrows the main window's bridge, actions and cue rows, so the module order
    // matters. A wrong order ends in an error, not in a null dereference.
    if (!c.set.main) {
        return Error{"the deck windows need the main window's module before them"};
    }
    MainWindow& main_window = *c.set.main;
    ui::AppBridge& main = main_window.app_bridge();
    // Goes through every slot, whatever the initial deck count: that count is only passed on as a
    // layout property.
    for (std::size_t i = 0; i < c.set.decks.size(); ++i) {
        // Both helpers must exist before the QML, which is handed them during creation. Until the
        // window is made the unique_ptrs own them, so the error return below frees them.
        auto backend = std::make_unique<DeckWindowBackend>();
        auto actions = std::make_unique<DeckWindowActions>(i, main_window, program.decks);
        ui::DeckPanelActions* panel_actions = actions.get();
        auto made = create_program_window<DeckWindow>(
            c.ui, "DeckWindow.qml", true, {{QStringLiteral("backend"), QVariant::fromValue(backend.get())}},
            [panel_actions](QQmlContext& context, QObject&) {
                context.setContextProperty(QStringLiteral("deck_actions"), panel_actions);
            });
        if (!made) {
            return Error{made.error()};
        }
        DeckWindow& deck = *made.value();
        backend->attach(deck);
        // The window becomes the owner through Qt's parent link. The release is needed, because
        // otherwise the unique_ptr would delete the object at the end of this pass while the
        // window still used it.
        backend.release()->setParent(&deck);
        actions.release()->setParent(&deck);

        const int row = int(i);
        ui::AppBridge& bridge = deck.app_bridge();
        deck.set_deck_index(row);
        set_deck_layout_properties(bridge, c.initial.two_decks_mode, c.initial.deck_count);
        bridge.set_source_addresses(main.source_addresses());
        ui::follow_deck_sources(bridge, main);
        // The window is given the main window's cue rows for the same deck, so the frame
        // subscription has no cues to carry.
        bridge.deck(row)->set_cues(main.deck_cues_row(row));
        bridge.deck(row)->set_track_cues(main.deck_track_cues_row(row));
        bridge.set_waveform_cues(c.initial.waveform_cues);
        // The subscription keeps using the bridge after the move below, which transfers only the
        // pointer: window and bridge stay where they are.
        subscribe_deck_window(c.windows.views(), row, bridge);
        c.set.decks[i] = std::move(made.value());
    }
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_deck_windows_module(const controller::ProgramContext& program)
{
    // The lambda holds its own copy of `program`, so it does not depend on the caller's object
    // when the windows are made.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_deck_windows(program, c); });
}

} // namespace qm::windows
