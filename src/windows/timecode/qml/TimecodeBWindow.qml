// TimecodeBWindow: the second timecode in large seven-segment digits, green while live, and one tile per
// deck with "Off" to choose its source. A click only asks the program (select_deck); the highlight moves
// when the program writes selected_deck.
import QtQuick
import Quillmarsh.Timecode
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "TimecodeBWindow"

    // What the program writes.
    property string timecode_text: "--:--:--:--"
    property int selected_deck: 0
    property int deck_count: 4
    property bool timecode_live: false

    // The deck tiles shown: one to six.
    readonly property int shown_decks: Math.max(1, Math.min(6, deck_count))
    readonly property real row_width: 72 * (shown_decks + 1) + 10 * shown_decks
    readonly property real digit_height: Math.max(30, Math.min(170, Math.min((width - 24) * 0.16, height - 110)))

    // 0: Off, else the deck number.
    signal select_deck(int deck)

    title: "Timecode B"
    width: 640
    height: 260
    minimumWidth: Math.max(360, 24 + row_width)
    minimumHeight: 200

    function tile_colour(deck) {
        return selected_deck === deck ? "#3c82dc" : "#505050";
    }

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        color: "#141414"

        TimecodeReadout {
            id: readout
            objectName: "readout"
            x: 12
            y: 12
            width: window.width - 24
            height: window.height - 106
            text: window.timecode_text
            color: window.timecode_live ? "#8cd28c" : "#c8c8c8"
            nominal_size: window.digit_height
            Component.onCompleted: start_tracking()
        }

        Item {
            id: tile_row
            objectName: "tile_row"
            x: 12
            y: window.height - 84
            width: window.width - 24
            height: 72

            TimecodeBTile {
                objectName: "off_tile"
                x: (tile_row.width - window.row_width) / 2
                y: 0
                label: "Off"
                accent: window.tile_colour(0)
                onClicked: window.select_deck(0)
            }

            Repeater {
                model: window.shown_decks

                TimecodeBTile {
                    id: deck_tile
                    required property int index
                    readonly property int deck_index: index
                    objectName: "TimecodeBPartA"
                    x: (tile_row.width - window.row_width) / 2 + 82 * (deck_index + 1) // qmllint disable unqualified
                    y: 0
                    caption: "Deck"
                    label: String(deck_index + 1)
                    accent: window.tile_colour(deck_index + 1) // qmllint disable unqualified
                    onClicked: window.select_deck(deck_tile.deck_index + 1) // qmllint disable unqualified
                }
            }
        }
    }
}
