// The Control window's deck commands, and the main window's On Air and layout switches.
#pragma once

#include "controller/deck_handlers.hpp"

#include <QString>

namespace qm::controller {

// The UDP port of a gateway that takes deck commands.
inline constexpr std::uint16_t kDeckCommandPort = 7000;

// Sends (command, value, source deck) to the gateway feeding viewer deck `deck` (1-6): one datagram,
// the deck-event kind byte 4 then the MessagePack command packet, to port 7000 of the deck's source.
// Only the value's low 8 bits go out. A deck out of range sends nothing; a deck with no source sends
// nothing and logs why.
void on_deck_transport_command(DeckHandlerContext& context, const QString& command, int deck, int value);

// On Air switched on or off: the live flag goes to the mediator (key 1, 1.0 or 0.0).
void on_live_toggled(DeckHandlerContext& context, bool on);

// The deck layout switched: `stacked_layout` is stored and settings.json saved under the settings
// lock. A failed save is logged; the setting stays changed in memory.
void on_layout_toggled(DeckHandlerContext& context, bool stacked);

} // namespace qm::controller
