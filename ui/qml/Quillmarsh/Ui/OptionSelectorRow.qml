// OptionSelectorRow: one 30 px row of an open option list, with a check mark before the current option.
import QtQuick
import QtQuick.Shapes
import Quillmarsh.Ui

MouseArea {
    id: row
    objectName: "OptionSelectorRow"

    property string text: "Option"
    property bool is_current: false
    property real row_width: 120
    property int row_index: 0
    readonly property bool highlighted: containsMouse

    signal picked()

    x: 0
    y: 30 * row_index
    width: row_width
    height: 30
    hoverEnabled: true
    onClicked: row.picked()

    Rectangle {
        objectName: "row_background"
        width: row.row_width
        height: 30
        color: row.highlighted ? "#464646" : "#323232"
    }

    Item {
        width: row.row_width
        height: 30
        clip: true

        // Placed at x 5 and as wide as the row, so its last 5 px are cut off by the clip.
        BoxRow {
            x: 5
            width: row.row_width
            height: 30
            spacing: 5

            Item {
                objectName: "check_cell"
                Box.min_width: 14
                Box.preferred_width: 14
                Box.max_width: 14

                Shape {
                    objectName: "check_mark"
                    visible: row.is_current
                    x: 0
                    y: 8
                    width: 14
                    height: 14
                    scale: 14 / 24
                    transformOrigin: Item.TopLeft
                    ShapePath {
                        strokeColor: "#ffffff"
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        startX: 20; startY: 6
                        PathLine { x: 9; y: 17 }
                        PathLine { x: 4; y: 12 }
                    }
                }
            }

            Text {
                objectName: "row_text"
                text: row.text
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Box.stretch: 1
                Box.min_width: 0
                Accessible.name: row.text
            }
        }
    }
}
