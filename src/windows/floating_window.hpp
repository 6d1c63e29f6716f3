// What the frameless, on-top windows (the cue window, the timecode overlay) do with the mouse: a left press
// moves the window through the window manager, a right release hides it.
#pragma once

#include "windows/program_windows.hpp"

#include <QObject>
#include <QPointer>

namespace qm::windows {

// The backend their root signals `start_window_drag()` and `hide_window()` reach.
// Thread-safe: no (UI thread only).
class FloatingWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `drag_refused` is the debug line of a move the window system refuses ("... {}").
    FloatingWindowBackend(ProgramWindow& window, const char* drag_refused);

    // Connects the window's two root signals to this backend.
    Result<void> connect_window();

  public slots:
    // A move with the pointer, through the window manager.
    void start_window_drag();
    void hide_window();

  private:
    QPointer<ProgramWindow> window_;
    const char* drag_refused_;
};

} // namespace qm::windows
