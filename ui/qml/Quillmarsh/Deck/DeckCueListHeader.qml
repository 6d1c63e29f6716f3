// DeckCueListHeader: title row of a deck panel's cue list, "Label", "Timecode" and "Beat" over the rows' columns.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: header

    implicitHeight: 30
    color: "#141414"

    // Columns of one half, one quarter and one quarter; each text is cut at its column's edges.
    component Column: Item {
        id: column
        property alias text: title.text
        property int alignment: Text.AlignHCenter
        property real text_x: 0
        y: 0
        height: header.height // qmllint disable unqualified
        clip: true

        Text {
            id: title
            objectName: "title"
            x: column.text_x
            y: 5
            width: column.width
            height: header.height - 10 // qmllint disable unqualified
            font.pixelSize: 12
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: column.alignment
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
        }
    }

    component Separator: Rectangle {
        y: 0
        width: 2
        height: header.height // qmllint disable unqualified
        color: "#646464"
    }

    Column {
        objectName: "label_column"
        x: 0
        width: header.width * 0.5
        text: "Label"
        alignment: Text.AlignLeft
        text_x: 5
    }
    Separator { objectName: "separator_1"; x: header.width * 0.5 }
    Column {
        objectName: "timecode_column"
        x: header.width * 0.5
        width: header.width * 0.25
        text: "Timecode"
    }
    Separator { objectName: "separator_2"; x: header.width * 0.75 }
    Column {
        objectName: "beat_column"
        x: header.width * 0.75
        width: header.width * 0.25
        text: "Beat"
    }
}
