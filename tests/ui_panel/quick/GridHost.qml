// GridHost: a DeckPanel bound to one deck's rows of the bridge, as the main window's deck area binds it.
import QtQuick
import Quillmarsh.Panel
import Quillmarsh.Ui

Item {
    id: host

    property int deck_number: 1
    readonly property alias panel: panel

    width: 900
    height: 420

    DeckRowValues {
        id: rows
        deck_number: host.deck_number
    }

    DeckPanel {
        id: panel
        objectName: "DeckPanel"
        anchors.fill: parent
        deck_number: host.deck_number
        live_deck: WindowGlobals.app_bridge.live_deck
        title: rows.title
        artist: rows.artist
        time_text: rows.time_text
        setlist_offset: rows.setlist_offset
        bpm: rows.bpm
        level: rows.level
        progress: rows.progress
        beat: rows.beat
        window_image: rows.window_image
        waveform_image: rows.waveform_image
        cues: rows.cues
        source_addresses: WindowGlobals.app_bridge.source_addresses
        source_address_index: rows.source_address_index
        source_deck_index: rows.source_deck_index
    }
}
