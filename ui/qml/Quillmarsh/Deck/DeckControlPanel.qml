// DeckControlPanel: pick a viewer deck, then send it play, cue or one of eight hot cues.
import QtQuick
import Quillmarsh.Ui

// Three rows sharing extra height alike; between its preferred and minimum height only the deck row
// gives way. The panel keeps only the chosen deck and checks nothing: deck 0 (none chosen yet) and a
// deck beyond `deck_count` go out as they are.
BoxColumn {
    id: panel
    objectName: "DeckControlPanel"

    property int deck_count: 4
    property int deck: 0

    signal deck_command(string command, int deck, int value)

    spacing: 0

    // Every button asks for its label's width; extra width in a row goes to its buttons alike.
    component PanelButton: StyledButton {
        Box.min_width: Math.ceil(implicitWidth)
        Box.preferred_width: Math.ceil(implicitWidth)
        Box.min_height: 30
        Box.preferred_height: 30
        Box.stretch: 1
    }

    component CommandButton: PanelButton {
        property string command
        property int value: 0
        onClicked: panel.deck_command(command, panel.deck, value) // qmllint disable unqualified
    }

    BoxRow {
        objectName: "deck_row"
        spacing: 10
        Box.min_height: 10
        Box.stretch: 1

        Repeater {
            visible: false
            model: panel.deck_count
            delegate: PanelButton {
                required property int index
                readonly property int deck_index: index
                objectName: "ControlTransportRow"
                text: "Deck " + (index + 1)
                background: panel.deck === index + 1 ? "#646464" : "#1e1e1e" // qmllint disable unqualified
                // The row may shrink to 10; its buttons stay as high as the row.
                Box.min_height: 0
                onClicked: panel.deck = index + 1 // qmllint disable unqualified
            }
        }
    }

    BoxRow {
        objectName: "transport_row"
        spacing: 10
        top_padding: 10
        Box.stretch: 1

        CommandButton {
            objectName: "play_button"
            text: "Play/Pause"
            background: "#2e8b57"
            command: "play"
        }
        CommandButton {
            objectName: "cue_button"
            text: "Cue"
            background: "#004696"
            command: "cue"
        }
    }

    BoxRow {
        objectName: "hot_cue_row"
        spacing: 5
        top_padding: 10
        Box.stretch: 1

        Repeater {
            visible: false
            model: 8
            delegate: CommandButton {
                required property int index
                objectName: "hot_cue_" + (index + 1)
                text: "Hot " + (index + 1)
                command: "hotcue"
                value: index + 1
            }
        }
    }
}
