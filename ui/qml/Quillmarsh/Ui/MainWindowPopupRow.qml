// MainWindowPopupRow: one 36 px row of the More menu list, icon and label, lit under the pointer.
import QtQuick
import Quillmarsh.Ui

MouseArea {
    id: row
    objectName: "MainWindowPopupRow"

    property string label
    property url icon
    property int row_index: 0
    property real row_width: 200
    readonly property bool highlighted: containsMouse

    signal row_chosen()

    x: 0
    y: 36 * row_index
    width: row_width
    height: 36
    hoverEnabled: true
    onClicked: row.row_chosen()

    Rectangle {
        objectName: "row_background"
        width: row.row_width
        height: 36
        color: row.highlighted ? "#3c3c3c" : "#282828"

        Item {
            width: row.row_width
            height: 36
            clip: true

            BoxRow {
                anchors.fill: parent
                left_padding: 12
                right_padding: 12
                spacing: 10

                Item {
                    Box.min_width: 18
                    Box.preferred_width: 18
                    Box.max_width: 18
                    TintedImage {
                        width: 18
                        height: 18
                        source: row.icon
                        color: "#ffffff"
                    }
                }

                Text {
                    objectName: "row_label"
                    text: row.label
                    font.pixelSize: 14
                    font.weight: Font.Normal
                    color: "#ffffff"
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Box.stretch: 1
                    Box.max_height: 36
                    Accessible.name: row.label
                }
            }
        }
    }
}
