// DeckCueList: a grid deck panel's cue list: the title row over a scrolling list of cue rows.
import QtQuick

Item {
    id: list

    // The deck's cue model (CueTableRow rows), shown in model order, 30 px a row.
    property var cues: null
    property real row_width: 0
    property real list_height: 0
    readonly property alias row_view: rows_view

    width: row_width
    height: list_height

    // Under the title row and the rows: what shows where there are no rows (an empty list).
    Rectangle {
        objectName: "cue_list_background"
        x: 0
        y: 0
        width: list.row_width
        height: list.list_height
        color: "#282828"
    }

    DeckCueListHeader {
        objectName: "DeckCueListHeader"
        x: 0
        y: 0
        width: list.row_width
        height: 30
    }

    // A list view: only the rows in sight have a delegate, so a long cue list costs what shows, and a
    // change to the model touches only the rows it names.
    ListScrollView {
        id: rows_view
        objectName: "cue_rows_view"
        x: 0
        y: 30
        width: list.row_width
        height: Math.max(list.list_height - 30, 0)
        model: list.cues
        delegate: DeckPanelPartA {
            // The record's fields of the same names fill the row.
            required label
            required timecode
            required beat_text
            objectName: "DeckPanelPartA"
            x: 0
            width: list.row_width // qmllint disable unqualified
        }
    }
}
