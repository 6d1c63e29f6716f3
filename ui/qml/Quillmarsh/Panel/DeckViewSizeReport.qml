// DeckViewSizeReport: writes a panel's waveform view size into its deck's view size on the bridge.
import QtQuick
import Quillmarsh.Ui

// The window's renderer draws the deck's waveform picture at this size. Nothing is written for a
// deck number below 1 or a deck the bridge lacks; a size equal to the last one written is not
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
        if (report.deck_number < 1 || report.deck_number > WindowGlobals.app_bridge.decks.length)
            return;
        if (same(report.view_width, report.last_width) && same(report.view_height, report.last_height)
                && report.last_deck === report.deck_number)
            return;
        const deck = WindowGlobals.app_bridge.decks[report.deck_number - 1];
        report.last_width = report.view_width;
        report.last_height = report.view_height;
        report.last_deck = report.deck_number;
        deck.report_view_size(report.view_height, report.view_width);
    }

    onDeck_numberChanged: write()
    onView_widthChanged: write()
    onView_heightChanged: write()
    Component.onCompleted: write()
}
