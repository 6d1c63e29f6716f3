// The application's icon, or while there is none a blue square with a white arrow.
import QtQuick
import Quillmarsh.Ui

Item {
    id: box

    property var icon
    // The icon's size in pixels; it is drawn scaled to fit the square, its aspect ratio kept.
    property size icon_size: Qt.size(64, 64)
    property bool has_icon: false
    readonly property real icon_scale: icon_size.width > 0 && icon_size.height > 0
                                       ? Math.min(64 / icon_size.width, 64 / icon_size.height) : 0

    width: 64
    height: 64
    Box.min_width: 64
    Box.preferred_width: 64
    Box.max_width: 64
    Box.min_height: 64
    Box.preferred_height: 64
    Box.max_height: 64

    Loader {
        objectName: "icon_image"
        active: box.has_icon
        width: 64
        height: 64
        sourceComponent: Item {
            LiveImage {
                objectName: "icon_picture"
                width: box.icon_size.width * box.icon_scale // qmllint disable unqualified
                height: box.icon_size.height * box.icon_scale // qmllint disable unqualified
                x: (64 - width) / 2
                y: (64 - height) / 2
                image: box.icon // qmllint disable unqualified
                smooth_scaling: true
                Accessible.role: Accessible.Graphic
            }
        }
    }

    Loader {
        objectName: "icon_placeholder"
        active: !box.has_icon
        width: 64
        height: 64
        sourceComponent: Rectangle {
            radius: 14
            color: "#FF2F80E4"
            Accessible.name: "↓"

            Text {
                objectName: "placeholder_arrow"
                text: "↓"
                textFormat: Text.PlainText
                color: "#FFFFFFFF"
                font.pixelSize: 36
                font.weight: 700
                x: (64 - width) / 2
                y: (64 - height) / 2
            }
        }
    }
}
