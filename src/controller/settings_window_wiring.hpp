// The settings handlers joined to the program's windows: the deck layout Apply pushes into them.
#pragma once

#include "controller/settings_handlers.hpp"
#include "windows/windows.hpp"

namespace qm::controller {

// Main window: float on top, and in its bridge the two-deck flag, deck count and cue markers flag;
// the Monitor's and the six deck windows' bridges the same three; every named module window's bridge
// (the Control, cue editor and MIDI mapping windows' among them) the two-deck flag and deck count. Windows
// not built are skipped. Thread-safe: no (UI thread).
void push_deck_layout(windows::WindowSet& set, const DeckLayoutValues& values);

} // namespace qm::controller
