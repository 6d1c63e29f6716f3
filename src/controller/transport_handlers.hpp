// The main window's On Air and layout switches.
#pragma once

#include "controller/deck_handlers.hpp"

#include <QString>

namespace qm::controller {

// On Air switched on or off: the live flag goes to the mediator (key 1, 1.0 or 0.0).
void on_live_toggled(DeckHandlerContext& context, bool on);

// The deck layout switched: `stacked_layout` is stored and settings.json saved under the settings
// lock. A failed save is logged; the setting stays changed in memory.
void on_layout_toggled(DeckHandlerContext& context, bool stacked);

} // namespace qm::controller
