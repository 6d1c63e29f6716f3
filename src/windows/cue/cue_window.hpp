// The cue window: the live deck's next cue in large type with its countdown, for the booth or a stage
// screen. Frameless and on top; dragged anywhere, hidden with a right click.
#pragma once

#include "windows/floating_window.hpp"
#include "windows/window_module.hpp"

#include <memory>

namespace qm::windows {

// What CueWindow.qml and the program share (names exact): the window reads `cue_window_text`,
// `cue_window_value`, `cue_window_in_beats`, `cue_window_event_text` and `cue_window_event_count` from its
// own bridge copy, which the controller writes; its root signals `start_window_drag()` (a left press)
// and `hide_window()` (a right release) reach this backend. Thread-safe: no (UI thread only).
class CueWindowBackend : public FloatingWindowBackend
{
    Q_OBJECT

  public:
    explicit CueWindowBackend(ProgramWindow& window);
};

// The module: the window named "cue", 400 x 400 when opened.
std::shared_ptr<WindowModule> make_cue_window_module();

} // namespace qm::windows
