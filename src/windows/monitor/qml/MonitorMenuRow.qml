// MonitorMenuRow: one 172 x 30 row of the Monitor's menu, a tick column and a label, lit under the pointer.
import QtQuick
import Quillmarsh.Ui

MouseArea {
    id: row

    property int row_index: 0
    property string label
    // Rows that switch something show a tick while `checked`.
    property bool checkable: true
    property bool checked: false

    // A left click on the row.
    signal chosen()

    x: 4
    y: 4 + 32 * row_index
    width: 172
    height: 30
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    onClicked: row.chosen()

    Rectangle {
        objectName: "highlight"
        x: 0
        y: 0
        width: 172
        height: 30
        radius: 3
        border.width: 0
        color: row.containsMouse ? "#3c3c3c" : "transparent"
    }

    Item {
        objectName: "check_column"
        x: 8
        y: 0
        width: 16
        height: 30

        TintedImage {
            objectName: "check"
            x: 1
            y: 8
            width: 14
            height: 14
            visible: row.checkable && row.checked
            source: row.checkable ? Qt.resolvedUrl("icons/check.svg") : ""
            color: "#ffffff"
        }
    }

    Text {
        objectName: "label"
        x: 32
        y: 0
        width: 132
        height: 30
        text: row.label
        textFormat: Text.PlainText
        color: "#ffffff"
        font.pixelSize: WindowGlobals.ui_scale.scale * 14
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        Accessible.name: row.label
    }
}
