// DeckActions: what a deck panel's header, pickers, time cell, waveform and buttons raise on the bridge.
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
        WindowGlobals.app_bridge.send_mediator_number(0, deck_number);
    }

    // Right release on the header clears the live deck, but only from the live deck's own header.
    function header_right_clicked() {
        if (live_deck === deck_number)
            WindowGlobals.app_bridge.send_mediator_number(0, 0);
    }

    function source_chosen(index) {
        WindowGlobals.app_bridge.deck_filter_changed(deck_number, PanelText.option_at(source_addresses, index));
    }

    function number_chosen(index) {
        const number = Math.min(Math.max(index + 1, -2147483648), 2147483647);
        WindowGlobals.app_bridge.choose_source_deck(deck_number, number);
    }

    // Only the right button's press flips the time display; releases and other buttons do nothing.
    function time_pressed(button) {
        if (button === Qt.RightButton)
            WindowGlobals.app_bridge.toggle_deck_time_mode(deck_number);
    }

    // Returns whether the wheel event was used: a mostly horizontal scroll passes on.
    function wheel_zoom(dx, dy) {
        if (Math.abs(dx) > Math.abs(dy))
            return false;
        WindowGlobals.app_bridge.scroll_zoom_deck(deck_number, Math.fround(Math.pow(1.1, dy / 60)));
        return true;
    }

    function zoom_step(step) {
        WindowGlobals.app_bridge.zoom_deck(deck_number, step);
    }

    function reload() {
        WindowGlobals.app_bridge.reload_deck(deck_number);
    }

    function to_setlist() {
        WindowGlobals.app_bridge.add_to_setlist(deck_number, title);
    }

    function record_cue() {
        WindowGlobals.app_bridge.record_cue(deck_number, title);
    }

    function pop_out() {
        WindowGlobals.app_bridge.pop_out_deck(deck_number);
    }

    function open_in_cue_editor() {
        WindowGlobals.app_bridge.open_deck_in_cue_editor(deck_number);
    }
}
