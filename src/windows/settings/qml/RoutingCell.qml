// RoutingCell: one on/off cell of the routing matrix: green while its channel carries the row's source;
// a click raises `clicked`, and the row flips its bit.
import QtQuick

Rectangle {
    id: cell
    objectName: "RoutingCell"

    property bool is_on: false

    signal clicked()

    color: is_on ? "#287828" : "#323232"
    border.width: 1
    border.color: "#505050"
    radius: 0

    MouseArea {
        objectName: "touch_area"
        x: 0
        y: 0
        width: cell.width
        height: 36
        acceptedButtons: Qt.LeftButton
        onClicked: cell.clicked()
    }
}
