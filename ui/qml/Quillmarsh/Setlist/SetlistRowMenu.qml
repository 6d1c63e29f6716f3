// SetlistRowMenu: a setlist row's menu, "Open in Cue Editor" and "Delete"; a click on an entry raises its
// signal. It knows no row: the table that opens it holds the row it belongs to.
import QtQuick

Item {
    id: menu
    objectName: "SetlistRowMenu"

    // Told by the popup service.
    property int popup_id: 0

    signal open_chosen()
    signal delete_chosen()

    width: 170
    height: 60

    Rectangle {
        objectName: "menu_frame"
        x: 0
        y: 0
        width: 170
        height: 60
        color: "#1e1e1e"
        border.width: 1
        border.color: "#505050"
        radius: 0
    }

    component MenuEntry: MouseArea {
        id: entry
        property string label

        x: 1
        width: 168
        height: 29
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor

        Rectangle {
            objectName: "entry_highlight"
            x: 0
            y: 0
            width: 168
            height: 29
            color: entry.containsMouse ? "#3c3c3c" : "transparent"

            Text {
                objectName: "entry_label"
                x: 8
                y: 0
                width: 152
                height: 29
                text: entry.label
                color: "#ffffff"
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    MenuEntry {
        objectName: "open_entry"
        y: 1
        label: "Open in Cue Editor"
        onClicked: menu.open_chosen()
    }

    MenuEntry {
        objectName: "delete_entry"
        y: 30
        label: "Delete"
        onClicked: menu.delete_chosen()
    }
}
