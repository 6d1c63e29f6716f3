// DeckActions: what a deck panel's header, pickers, time cell, waveform and buttons ask of its window.
import QtQuick
import Quillmarsh.Ui
import "PanelText.js" as PanelText

// Each handler reads the panel's values when the event arrives and raises at most one callback;
// none of them checks the deck number, whose range is the program's handlers' business.
QtObject {
    property int deck_number: 0
    property int live_deck: 0
    property string title
    property var source_addresses: null

    // Left release on the header: this deck becomes the live deck, also when it already is.
    function header_clicked() {
        WindowGlobals.deck_actions.send_mediator_number(0, deck_number);
    }

    // Right release on the header clears the live deck, but only from the live deck's own header.
    function header_right_clicked() {
        if (live_deck === deck_number)
            WindowGlobals.deck_actions.send_mediator_number(0, 0);
    }

    function source_chosen(index) {
        WindowGlobals.deck_actions.deck_filter_changed(deck_number, PanelText.option_at(source_addresses, index));
    }

    function number_chosen(index) {
        const number = Math.min(Math.max(index + 1, -2147483648), 2147483647);
        WindowGlobals.deck_actions.choose_source_deck(deck_number, number);
    }

    // Only the right button's press flips the time display; releases and other buttons do nothing.
    function time_pressed(button) {
        if (button === Qt.RightButton)
            WindowGlobals.deck_actions.toggle_deck_time_mode(deck_number);
    }

    // Returns whether the wheel event was used: a mostly horizontal scroll passes on.
    function wheel_zoom(dx, dy) {
        if (Math.abs(dx) > Math.abs(dy))
            return false;
        WindowGlobals.deck_actions.scroll_zoom_deck(deck_number, Math.fround(Math.pow(1.1, dy / 60)));
        return true;
    }

    function zoom_step(step) {
        WindowGlobals.deck_actions.zoom_deck(deck_number, step);
    }

    function reload() {
        WindowGlobals.deck_actions.reload_deck(deck_number);
    }

    function to_setlist() {
        WindowGlobals.deck_actions.add_to_setlist(deck_number, title);
    }

    function record_cue() {
        WindowGlobals.deck_actions.record_cue(deck_number, title);
    }

    function pop_out() {
        WindowGlobals.deck_actions.pop_out_deck(deck_number);
    }

    function open_in_cue_editor() {
        WindowGlobals.deck_actions.open_deck_in_cue_editor(deck_number);
    }
}
