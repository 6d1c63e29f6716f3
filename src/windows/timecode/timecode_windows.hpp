// The Timecode B window (the second timecode with its source tiles) and the timecode overlay (a floating,
// frameless live clock): one module making both.
#pragma once

#include "controller/program_context.hpp"
#include "controller/windows.hpp"
#include "ui/app_bridge.hpp"
#include "ui/display_views.hpp"
#include "windows/floating_window.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>

#include <memory>

namespace qm::windows {

// The window over TimecodeBWindow.qml. What the QML and the program share (names exact): the root
// properties `timecode_text`, `selected_deck` (0 Off, else the deck), `deck_count` and `timecode_live`,
// which the display refresh writes through this view; the root signal `select_deck(int)` (a tile's
// click), which the backend receives. Thread-safe: no (UI thread only).
class TimecodeBWindow : public ProgramWindow, public controller::TimecodeBView
{
  public:
    bool is_visible() const override { return ProgramWindow::is_visible(); }
    QString timecode_b_text() const override { return root_property("timecode_text").toString(); }
    void set_timecode_b_text(const QString& text) override { set_root_property("timecode_text", text); }
    int timecode_b_deck() const override { return root_property("selected_deck").toInt(); }
    void set_timecode_b_deck(int deck) override { set_root_property("selected_deck", deck); }
    int timecode_b_deck_count() const override { return root_property("deck_count").toInt(); }
    void set_timecode_b_deck_count(int count) override { set_root_property("deck_count", count); }
    bool timecode_b_live() const override { return root_property("timecode_live").toBool(); }
    void set_timecode_b_live(bool live) override { set_root_property("timecode_live", live); }

  private:
    QM_PROGRAM_WINDOW_BASICS(TimecodeBWindow)
};

// What a tile's click reaches: the choice goes to the program as the Timecode B deck (mediator key 4),
// which accepts it or not; the window shows what the program then holds. Thread-safe: no (UI thread only).
class TimecodeBBackend : public QObject
{
    Q_OBJECT

  public:
    // `decks` null: a click does nothing.
    TimecodeBBackend(std::shared_ptr<controller::DeckHandlerContext> decks, QObject* parent);

  public slots:
    void select_deck(int deck);

  private:
    std::shared_ptr<controller::DeckHandlerContext> decks_;
};

// The overlay's part of each refresh frame: while it is shown, the live timecode as the main window was
// last given it and the On Air flag, into its bridge copy.
void subscribe_timecode_overlay(ui::DisplayViews& views, ui::AppBridge& overlay);

// The module: the windows named "timecode B" (640 x 260 when opened) and "timecode overlay" (700 x 200
// when opened; never smaller than its digits), the overlay fed the live timecode by the display refresh.
std::shared_ptr<WindowModule> make_timecode_windows_module(const controller::ProgramContext& program);

} // namespace qm::windows
