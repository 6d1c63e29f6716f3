// DeckPanelPartA: one 30 px read-only row of a deck panel's cue list: label, timecode and beat.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: row

    property string label: "Cue"
    property string timecode: "00:00:00:00"
    property string beat_text: "1.0"

    implicitHeight: 30
    height: 30
    color: "#323232"

    component Column: Item {
        id: column
        property alias text: cell_text.text
        property int alignment: Text.AlignHCenter
        property int elide: Text.ElideNone
        property real text_x: 0
        y: 0
        height: row.height // qmllint disable unqualified
        clip: true

        Text {
            id: cell_text
            objectName: "cell_text"
            x: column.text_x
            y: 5
            width: column.width
            height: row.height - 10 // qmllint disable unqualified
            font.pixelSize: 12
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: column.alignment
            verticalAlignment: Text.AlignVCenter
            elide: column.elide
            wrapMode: Text.NoWrap
        }
    }

    component Separator: Rectangle {
        y: 0
        width: 2
        height: row.height // qmllint disable unqualified
        color: "#646464"
    }

    // The label box starts 5 in and is as wide as its column, so an ellipsis at its end is partly cut.
    Column {
        objectName: "label_column"
        x: 0
        width: row.width * 0.5
        text: row.label
        alignment: Text.AlignLeft
        elide: Text.ElideRight
        text_x: 5
    }
    Separator { objectName: "separator_1"; x: row.width * 0.5 }
    Column {
        objectName: "timecode_column"
        x: row.width * 0.5
        width: row.width * 0.25
        text: row.timecode
    }
    Separator { objectName: "separator_2"; x: row.width * 0.75 }
    Column {
        objectName: "beat_column"
        x: row.width * 0.75
        width: row.width * 0.25
        text: row.beat_text
    }
    Rectangle {
        objectName: "bottom_line"
        x: 0
        y: 29
        width: row.width
        height: 1
        color: "#646464"
    }
}
