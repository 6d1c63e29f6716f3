// DeckRowValues: one deck's values of the bridge, for a host to bind a deck panel's inputs to.
import QtQuick
import Quillmarsh.Ui

// Host use: `DeckRowValues { id: rows; deck_number: n }` then `title: rows.title`, `time_text: rows.time_text` ...
// Each value follows only its own value of its own deck; a missing deck reads as the type's empty value.
QtObject {
    id: values

    property int deck_number: 0
    readonly property int row: deck_number - 1
    readonly property DeckValues deck: values.row >= 0 && values.row < WindowGlobals.app_bridge.decks.length
        ? WindowGlobals.app_bridge.decks[values.row] : null

    readonly property string title: values.deck ? values.deck.title : ""
    readonly property string artist: values.deck ? values.deck.artist : ""
    readonly property string time_text: values.deck ? values.deck.time_text : ""
    readonly property string setlist_offset: values.deck ? values.deck.setlist_offset : ""
    readonly property int beat: values.deck ? values.deck.beat : 0
    readonly property real bpm: values.deck ? values.deck.bpm : 0
    readonly property real level: values.deck ? values.deck.level : 0
    readonly property real progress: values.deck ? values.deck.progress : 0
    readonly property var window_image: values.deck ? values.deck.window_image : undefined
    readonly property var waveform_image: values.deck ? values.deck.waveform_image : undefined
    readonly property var cues: values.deck ? values.deck.cues : null
    readonly property int source_address_index: values.deck ? values.deck.source_address_index : -1
    readonly property int source_deck_index: values.deck ? values.deck.source_deck_index : 0
}
