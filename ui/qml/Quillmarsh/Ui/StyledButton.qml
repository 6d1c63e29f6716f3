// StyledButton: the plain text push button; darkens while held, reports clicks on release.
import QtQuick
import Quillmarsh.Ui
import "Colors.js" as Colors

Item {
    id: button

    property string text: "Deck"
    property color background: "#1f1f1f"
    property bool toggle_state: false
    // True: a release only counts as a click over the button (a press dragged off it and released
    // there does nothing).
    property bool click_inside_only: false
    readonly property bool pressed: (area.pressedButtons & Qt.LeftButton) !== 0
    readonly property color face_color: pressed ? Colors.darken(background, 1.0) : background

    signal clicked()
    signal right_clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: 30

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onReleased: mouse => {
            if (button.click_inside_only && !area.contains(Qt.point(mouse.x, mouse.y)))
                return;
            if (mouse.button === Qt.RightButton) {
                button.right_clicked();
            } else if (mouse.button === Qt.LeftButton) {
                button.toggle_state = !button.toggle_state;
                button.clicked();
            }
        }
    }

    Rectangle {
        id: face
        objectName: "face"
        anchors.fill: parent
        color: button.face_color
        border.width: 2
        border.color: "#646464"
        radius: 0
        Behavior on color { ColorAnimation { duration: 50; easing.type: Easing.Linear } }

        Text {
            id: label
            objectName: "label"
            x: 0
            y: (button.height - 30) / 2
            width: button.width
            height: 30
            text: button.text
            font.pixelSize: 15
            font.weight: Font.Normal
            color: WindowGlobals.style_palette.foreground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            Accessible.name: button.text
        }
    }
}
