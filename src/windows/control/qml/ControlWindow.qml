// ControlWindow: transport and hot-cue commands for the DJ software behind one viewer deck.
import QtQuick
import Quillmarsh.ControlWindow
import Quillmarsh.Deck
import Quillmarsh.Ui

AppWindow {
    id: window

    required property ControlWindowBackend backend

    title: "Control"
    objectName: "ControlWindow"
    width: 600
    height: 300
    // The window's own limits; the panel inside keeps its smaller minimum of its own.
    minimumWidth: 400
    maximumWidth: 800
    minimumHeight: 200
    maximumHeight: 400

    BoxRow {
        id: content
        objectName: "control_content"
        anchors.fill: parent
        padding: 10

        DeckControlPanel {
            id: panel
            objectName: "DeckControlPanel"
            deck_count: WindowGlobals.app_bridge.deck_count
            Box.stretch: 1
            onDeck_command: (command, deck, value) => window.backend.deck_command(command, deck, value)
        }
    }
}
