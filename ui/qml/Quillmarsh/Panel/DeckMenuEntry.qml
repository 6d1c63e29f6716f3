// DeckMenuEntry: one entry of a deck panel's context menu, highlighted while the pointer is over it.
import QtQuick
import Quillmarsh.Ui

// Raises `clicked` (inherited) on a left click.
MouseArea {
    id: entry

    property string text

    implicitWidth: Math.ceil(label.implicitWidth) + 24
    implicitHeight: 34
    hoverEnabled: true

    Rectangle {
        objectName: "entry_background"
        x: 0
        y: 0
        width: entry.width
        height: 34
        color: entry.containsMouse ? "#3c3c3c" : "#282828"
    }

    BoxRow {
        x: 0
        y: 0
        width: entry.width
        height: 34
        left_padding: 12
        right_padding: 12

        Text {
            id: label
            objectName: "entry_label"
            text: entry.text
            font.pixelSize: 14
            color: "#ffffff"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Box.stretch: 1
            Box.min_width: 0
        }
    }
}
