// SharedWidget: the small text-or-icon push button of the deck panels and windows; darkens while held.
import QtQuick
import Quillmarsh.Ui

Item {
    id: button

    property string text: "Deck"
    // An icon (SVG or raster) drawn white into a centred 16 x 16 box; empty shows `text` instead.
    property url icon
    property color background: "#1f1f1f"
    // Flipped by every left-button release, before `clicked` is raised; the button never reads it.
    property bool toggle_state: false
    readonly property bool has_icon: String(icon) !== ""
    // Only a left-button press darkens the face.
    readonly property bool pressed: (area.pressedButtons & Qt.LeftButton) !== 0
    readonly property color face_color: pressed ? Colors.darken(background, 1.0) : background

    signal clicked()
    signal right_clicked()

    implicitWidth: has_icon ? 16 : Math.ceil(label_part.item ? (label_part.item as Item).implicitWidth : 0)
    implicitHeight: has_icon ? 16 : Math.ceil(label_part.item ? (label_part.item as Item).implicitHeight : 0)

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // The press grabs the pointer, so the release that ends it arrives here wherever it happens.
        onReleased: mouse => {
            if (mouse.button === Qt.LeftButton) {
                button.toggle_state = !button.toggle_state;
                button.clicked();
            } else if (mouse.button === Qt.RightButton) {
                button.right_clicked();
            }
        }
    }

    Rectangle {
        id: face
        objectName: "face"
        x: 0
        y: 0
        width: button.width
        height: button.height
        color: button.face_color
        border.width: 0
        radius: 0
        Behavior on color { ColorAnimation { duration: 50; easing.type: Easing.Linear } }

        Loader {
            id: icon_part
            objectName: "SharedWidgetPartA"
            active: button.has_icon
            sourceComponent: TintedImage {
                objectName: "icon"
                x: (button.width - 16) / 2 // qmllint disable unqualified
                y: (button.height - 16) / 2 // qmllint disable unqualified
                width: 16
                height: 16
                source: button.icon // qmllint disable unqualified
                color: "#ffffff"
                fit: false
            }
        }

        Loader {
            id: label_part
            objectName: "SharedWidgetPartB"
            active: !button.has_icon
            sourceComponent: Text {
                objectName: "label"
                x: 0
                y: 0
                width: button.width // qmllint disable unqualified
                height: button.height // qmllint disable unqualified
                text: button.text // qmllint disable unqualified
                font.pixelSize: 15
                color: WindowGlobals.style_palette.foreground
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                Accessible.name: button.text // qmllint disable unqualified
            }
        }
    }
}
