// CueTableHeader: the cue table's inert title row, its columns those of the rows under it.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: header

    // Selection mode: the titles start right of the select buttons' 40 px column.
    property bool selectable: false

    readonly property real left_inset: selectable ? 40 : 0
    readonly property real content_width: width - left_inset

    height: 40
    color: "#141414"

    component TitleCell: Item {
        id: cell
        property alias text: title.text
        property int alignment: Text.AlignHCenter
        property real text_x: 0
        y: 0
        height: 40
        clip: true

        Text {
            id: title
            objectName: "title"
            x: cell.text_x
            y: 5
            width: cell.width
            height: 30
            font.pixelSize: 16
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: cell.alignment
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    component Separator: Rectangle {
        y: 0
        width: 2
        height: 40
        color: "#646464"
    }

    Item {
        objectName: "delete_title_cell"
        x: header.left_inset
        y: 0
        width: header.content_width * 0.05
        height: 40
    }
    TitleCell {
        objectName: "label_title_cell"
        x: header.left_inset + header.content_width * 0.05
        width: header.content_width * 0.30
        text: "Label"
        alignment: Text.AlignLeft
        text_x: 5
    }
    Separator { objectName: "separator_1"; x: header.left_inset + header.content_width * 0.35 }
    TitleCell {
        objectName: "timecode_title_cell"
        x: header.left_inset + header.content_width * 0.35
        width: header.content_width * 0.25
        text: "Timecode"
    }
    Separator { objectName: "separator_2"; x: header.left_inset + header.content_width * 0.60 }
    TitleCell {
        objectName: "beat_title_cell"
        x: header.left_inset + header.content_width * 0.60
        width: header.content_width * 0.18
        text: "Beat"
    }
    Separator { objectName: "separator_3"; x: header.left_inset + header.content_width * 0.78 }
    TitleCell {
        objectName: "beat_sync_title_cell"
        x: header.left_inset + header.content_width * 0.78
        width: header.content_width * 0.12
        text: "Beat\nSync"
    }
    Separator { objectName: "separator_4"; x: header.left_inset + header.content_width * 0.90 }
    TitleCell {
        objectName: "script_title_cell"
        x: header.left_inset + header.content_width * 0.90
        width: header.content_width * 0.10
        text: "Script"
    }
    Rectangle {
        objectName: "bottom_line"
        x: 0
        y: 39
        width: header.width
        height: 1
        color: "#646464"
    }
}
