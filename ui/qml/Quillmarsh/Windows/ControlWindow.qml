// ControlWindow: transport and hot-cue commands for the DJ software behind one viewer deck.
import QtQuick
import Quillmarsh.ControlWindow
import Quillmarsh.Deck
import Quillmarsh.Ui

AppWindow {
    id: window

    required property ControlWindowBackend backend

    title: "Control"
    width: 600
    height: 300
    minimumWidth: content.minimum_width
    minimumHeight: content.minimum_height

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
