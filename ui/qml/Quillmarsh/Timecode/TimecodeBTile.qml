// TimecodeBTile: one square choice of the Timecode B window, "Off" or a deck. It shows its texts, darkens
// while pressed and reports a click (the touch area's `clicked`); the window decides its colour.
import QtQuick
import Quillmarsh.Ui
import "../Ui/Colors.js" as Colors

MouseArea {
    id: tile

    // The main text: "Off", or the deck number.
    property string label: ""
    // The small text above the label ("Deck"); empty: none, and the label is smaller.
    property string caption: ""
    // The fill; darkened while pressed.
    property color accent: "transparent"
    readonly property bool has_caption: caption !== ""
    readonly property color fill_color: pressed ? Colors.darken(accent, 0.2) : accent

    width: 72
    height: 72
    implicitWidth: 72
    implicitHeight: 72
    cursorShape: Qt.PointingHandCursor

    Rectangle {
        objectName: "fill"
        x: 0
        y: 0
        width: 72
        height: 72
        color: tile.fill_color
        border.width: 0
        radius: 0

        Column {
            objectName: "text_column"
            width: 72
            y: (72 - height) / 2
            spacing: 2

            Loader {
                id: caption_part
                objectName: "TimecodeBPartB"
                active: tile.has_caption
                width: 72
                visible: active
                sourceComponent: Text {
                    objectName: "caption_text"
                    width: 72
                    text: tile.caption // qmllint disable unqualified
                    font.pixelSize: 13
                    color: WindowGlobals.style_palette.foreground
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Text {
                objectName: "label_text"
                width: 72
                text: tile.label
                font.pixelSize: tile.has_caption ? 28 : 20
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
