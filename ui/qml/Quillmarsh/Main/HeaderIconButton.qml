// HeaderIconButton: the main window's square grey-tinted icon button; clicks on a left release.
import QtQuick
import Quillmarsh.Ui
import "../Ui/Colors.js" as Colors

MouseArea {
    id: button

    property url icon
    readonly property color face_color: pressed ? Colors.darken("#1f1f1f", 1.0) : "#1f1f1f"

    signal clicked()

    width: 50
    height: 50
    acceptedButtons: Qt.LeftButton
    onReleased: mouse => {
        if (mouse.button === Qt.LeftButton && containsMouse)
            button.clicked();
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: button.face_color
        border.width: 2
        border.color: "#646464"
        radius: 0
        Behavior on color { ColorAnimation { duration: 50; easing.type: Easing.Linear } }

        TintedImage {
            objectName: "icon"
            x: 0
            width: button.width
            height: 0.7 * button.height
            y: (button.height - height) / 2
            source: button.icon
            color: "#969696"
            fit: true
        }
    }
}
