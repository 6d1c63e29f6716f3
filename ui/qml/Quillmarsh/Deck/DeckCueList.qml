// DeckCueList: a grid deck panel's cue list: the title row over a scrolling list of cue rows.
import QtQuick

Item {
    id: list

    // The deck's cue model (CueTableRow rows), shown in model order.
    property var cues: null
    property real row_width: 0
    property real list_height: 0
    readonly property alias row_view: rows_view

    width: row_width
    height: list_height

    DeckCueListHeader {
        objectName: "DeckCueListHeader"
        x: 0
        y: 0
        width: list.row_width
        height: 30
    }

    ListScrollView {
        id: rows_view
        objectName: "cue_rows_view"
        x: 0
        y: 30
        width: list.row_width
        height: Math.max(list.list_height - 30, 0)
        content_height: rows.count * 30

        Repeater {
            id: rows
            model: list.cues
            delegate: DeckPanelPartA {
                // The record's fields of the same names fill the row.
                required property int index
                required label
                required timecode
                required beat_text
                objectName: "DeckPanelPartA"
                x: 0
                y: index * 30
                width: list.row_width // qmllint disable unqualified
            }
        }
    }
}
