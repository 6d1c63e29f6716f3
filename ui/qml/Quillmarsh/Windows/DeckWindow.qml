// DeckWindow: one viewer deck popped out into a window of its own, shown as a compact deck panel.
import QtQuick
import Quillmarsh.DeckWindow
import Quillmarsh.Panel
import Quillmarsh.Ui

AppWindow {
    id: window

    // The window's own actions: move, hide and resize (`resize_to`, `resize_requested`).
    required property DeckWindowBackend backend
    property int deck_index: 0
    property bool show_system_resize_handles: false
    property bool show_manual_resize_handles: false

    title: "Deck " + (deck_index + 1)
    width: 800
    height: 160
    minimumWidth: 300
    minimumHeight: 150

    // Left press on the background moves the window; a right release hides it.
    MouseArea {
        objectName: "deck_window_background"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            if (mouse.button === Qt.LeftButton)
                window.backend.start_drag();
        }
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton)
                window.backend.hide_window();
        }
    }

    DeckRowValues {
        id: rows
        deck_number: window.deck_index + 1
    }

    DeckPanelCompact {
        id: panel
        objectName: "deck_panel"
        anchors.fill: parent
        deck_number: window.deck_index + 1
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
