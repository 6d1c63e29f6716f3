// ListScrollBarHandle: the rounded thumb of a ListScrollBar; widens under the pointer, fades when idle.
import QtQuick

Item {
    id: handle

    // What the bar gives it: the list width and the thumb's place, and the bar's three states.
    property real view_width: 0
    property real handle_y: 0
    property real handle_length: 20
    property bool shown: false
    property bool active: false
    property bool pressed: false

    property real handle_width: active ? 9 : 5
    // Follows the animated width, so the right edge stays 2 px inside the list.
    readonly property real handle_x: view_width - handle_width - 2

    Behavior on handle_width { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

    Item {
        id: fade
        objectName: "handle_fade"
        x: handle.handle_x
        y: handle.handle_y
        width: handle.handle_width
        height: handle.handle_length
        opacity: handle.shown || handle.active ? 0.85 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.Linear } }

        Rectangle {
            objectName: "handle_fill"
            x: 0
            y: 0
            width: fade.width
            height: fade.height
            color: handle.pressed ? "#e6e6e6" : "#bebebe"
            radius: handle.handle_width / 2
            border.width: 0
        }
    }
}
