// MidiMappingDeckRow: one deck's learn buttons in the MIDI Mapping window: its heading "Deck n", a line,
// and "Select", "Record Cue" and "Add to Setlist" for that deck.
import QtQuick
import Quillmarsh.Ui

BoxColumn {
    id: row
    objectName: "MidiMappingDeckRow"

    property int deck_index: 0
    readonly property int deck: deck_index + 1
    property int pending_kind: 0
    property int pending_value: -1
    property real scale_factor: 1

    signal learn(int kind, int value)
    signal cancel()

    top_padding: 6
    spacing: 10
    cross_alignment: BoxLayout.Start

    Text {
        objectName: "deck_heading"
        text: "Deck " + row.deck
        font.pixelSize: 16 * row.scale_factor
        font.weight: 700
        color: "#ffffff"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        objectName: "deck_separator"
        color: "#5a5a5a"
        implicitHeight: 1
        Box.min_height: 1
        Box.max_height: 1
    }

    BoxRow {
        objectName: "deck_buttons"
        spacing: 10

        Repeater {
            visible: false
            model: [
                { label: "Select", kind: 1, popup: "MidiMappingHelpPopupD",
                  help: "Make deck " + row.deck + " the live deck." },
                { label: "Record Cue", kind: 2, popup: "MidiMappingHelpPopupE",
                  help: "Record a cue at deck " + row.deck + "'s current position." },
                { label: "Add to Setlist", kind: 3, popup: "MidiMappingHelpPopupF",
                  help: "Add the track on deck " + row.deck + " to the setlist." },
            ]

            MidiLearnButton {
                required property var modelData
                objectName: "deck_" + row.deck + "_" + modelData.label.toLowerCase().replace(/ /g, "_") // qmllint disable unqualified
                label: modelData.label
                kind: modelData.kind
                value: row.deck // qmllint disable unqualified
                help_text: modelData.help
                popup_name: modelData.popup
                set_size_popup: true
                button_width: 150
                pending_kind: row.pending_kind // qmllint disable unqualified
                pending_value: row.pending_value // qmllint disable unqualified
                onLearn: (k, v) => row.learn(k, v)
                onCancel: row.cancel() // qmllint disable unqualified
            }
        }

        Item {
            objectName: "deck_filler"
            Box.stretch: 1
        }
    }
}
