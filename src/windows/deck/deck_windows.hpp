// The deck windows: six viewer decks popped out, each a compact deck panel in a window of its own.
#pragma once

#include "controller/deck_handlers.hpp"
#include "controller/program_context.hpp"
#include "ui/app_bridge.hpp"
#include "ui/deck_panel_actions.hpp"
#include "ui/display_views.hpp"
#include "windows/main_window.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace qm::windows {

// Directions 0-7 of a deck window's edge resize: the four sides, then the four corners; none for
// another number.
std::optional<Qt::Edges> deck_window_resize_edges(int direction);

// A deck window's backend object (its QML root's `backend`): the window's own move, hide and resize.
// Thread-safe: no (UI thread only).
class DeckWindowBackend : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a deck window")

  public:
    static constexpr int kMinWidth = 300;
    static constexpr int kMinHeight = 150;

    using QObject::QObject;
    // The window it acts on; before, and once the window has gone, every action does nothing.
    void attach(DeckWindow& window) { window_ = &window; }

    // A window-manager move with the pointer (a refusal is logged at debug level).
    Q_INVOKABLE void start_drag();
    Q_INVOKABLE void hide_window();
    // A size of at least 300 x 150 (a size that is not a number counts as the least).
    Q_INVOKABLE void resize_to(double width, double height);
    // A window-manager resize from edge `direction` (deck_window_resize_edges).
    Q_INVOKABLE void resize_requested(int direction);

  private:
    QPointer<DeckWindow> window_;
};

// A deck window's deck panel actions: every one is the main window's (whatever window the panel is
// in, the deck is the same), but zooming acts on this window's own waveform, whatever deck the panel
// carried. Nothing reaches the main window once it has gone. Thread-safe: no (UI thread only).
class DeckWindowActions final : public ui::DeckPanelActions
{
  public:
    // `index` is the window's viewer deck 0-5; `decks` null: zooming does nothing.
    DeckWindowActions(std::size_t index, MainWindow& main,
                      std::shared_ptr<controller::DeckHandlerContext> decks, QObject* parent = nullptr);

    void send_mediator_number(int key, double value) override;
    void record_cue(int deck, const QString& title) override;
    void add_to_setlist(int deck, const QString& title) override;
    void deck_filter_changed(int deck, const QString& address) override;
    void choose_source_deck(int deck, int source_deck) override;
    void reload_deck(int deck) override;
    void zoom_deck(int deck, double step) override;
    void scroll_zoom_deck(int deck, double factor) override;
    void toggle_deck_time_mode(int deck) override;
    void pop_out_deck(int deck) override;
    void open_deck_in_cue_editor(int deck) override;

  private:
    ui::DeckPanelActions* main() const;

    std::size_t index_;
    QPointer<MainWindow> main_;
    std::shared_ptr<controller::DeckHandlerContext> decks_;
};

// Deck window `row`'s part of each refresh frame and each shown track: while the window is visible, its
// deck's progress, time, BPM, beat, new overview and fader level (so a level that arrived while it was
// hidden shows when it shows); each shown track of its deck, visible or not. `bridge` is the window's.
void subscribe_deck_window(ui::DisplayViews& views, int row, ui::AppBridge& bridge);

// The deck windows' module: six windows into the set's `decks`, each following the main window's
// source choices and showing its cue models. The main window's module comes first.
std::shared_ptr<WindowModule> make_deck_windows_module(const controller::ProgramContext& program);

} // namespace qm::windows
