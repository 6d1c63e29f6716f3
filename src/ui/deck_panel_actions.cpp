// The deck panel's actions: the base answers nothing.
#include "ui/deck_panel_actions.hpp"

namespace qm::ui {

// Empty bodies rather than pure virtuals let an answering window override just the actions it
// handles; a call to one it leaves alone returns to the QML with no effect and no error.
void DeckPanelActions::send_mediator_number(int, double) {}
void DeckPanelActions::record_cue(int, const QString&) {}
void DeckPanelActions::add_to_setlist(int, const QString&) {}
void DeckPanelActions::deck_filter_changed(int, const QString&) {}
void DeckPanelActions::choose_source_deck(int, int) {}
void DeckPanelActions::reload_deck(int) {}
void DeckPanelActions::zoom_deck(int, double) {}
void DeckPanelActions::scroll_zoom_deck(int, double) {}
void DeckPanelActions::toggle_deck_time_mode(int) {}
void DeckPanelActions::pop_out_deck(int) {}
void DeckPanelActions::open_deck_in_cue_editor(int) {}

} // namespace qm::ui
