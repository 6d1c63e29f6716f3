// SetlistSortMenu: the table header's menu, one entry "Sort"; a click on it raises `chosen`.
import QtQuick

Item {
    id: menu
    objectName: "SetlistTimeEntryPopup"

    // Told by the popup service.
    property int popup_id: 0

    signal chosen()

    width: 120
    height: 30

    Rectangle {
        objectName: "menu_frame"
        x: 0
        y: 0
        width: 120
        height: 30
        color: "#1e1e1e"
        border.width: 1
        border.color: "#505050"
        radius: 0

        MouseArea {
            id: entry_touch
            objectName: "sort_entry"
            x: 0
            y: 0
            width: 120
            height: 30
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: menu.chosen()

            Rectangle {
                objectName: "sort_highlight"
                x: 1
                y: 1
                width: 118
                height: 28
                color: entry_touch.containsMouse ? "#3c3c3c" : "transparent"

                Text {
                    objectName: "sort_label"
                    x: 8
                    y: 0
                    width: 102
                    height: 28
                    text: "Sort"
                    color: "#ffffff"
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
