// DeckViewSizeReport: writes a panel's waveform view size into its deck's row of the bridge's view sizes.
import QtQuick
import Quillmarsh.Ui

// The window's renderer draws the deck's waveform picture at this size. Nothing is written for a
// deck number below 1 or a row the model lacks; a size equal to the last one written is not
// written again (a NaN always counts as new).
QtObject {
    id: report

    property int deck_number: 0
    property real view_width: 0
    property real view_height: 0
    property real last_width: NaN
    property real last_height: NaN
    property int last_deck: 0

    function same(a, b) {
        return !isNaN(a) && !isNaN(b) && a === b;
    }

    function write() {
        if (deck_number < 1 || !WindowGlobals.app_bridge.deck_view_sizes)
            return;
        if (same(view_width, last_width) && same(view_height, last_height) && last_deck === deck_number)
            return;
        if (deck_number > WindowGlobals.app_bridge.deck_view_sizes.count)
            return;
        last_width = view_width;
        last_height = view_height;
        last_deck = deck_number;
        WindowGlobals.app_bridge.deck_view_sizes.set(deck_number - 1, { height: view_height, width: view_width });
    }

    onDeck_numberChanged: write()
    onView_widthChanged: write()
    onView_heightChanged: write()
    Component.onCompleted: write()
}
