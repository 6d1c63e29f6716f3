// WaveformMonitorPart: a Monitor deck view's overview strip, the played part of the track darkened.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: part

    property var image
    property real progress: 0
    readonly property real strip_height: 28 * WindowGlobals.ui_scale.scale
    // Played fraction kept within 0..1; NaN darkens nothing.
    readonly property real played_width: width * (progress > 0 ? Math.min(progress, 1) : 0)

    color: "#000000"
    Box.min_height: part.strip_height
    Box.preferred_height: part.strip_height
    Box.max_height: part.strip_height
    Box.min_width: 0
    Box.preferred_width: 0

    Item {
        objectName: "overview_clip"
        x: 0
        y: 0
        width: part.width
        height: part.strip_height
        clip: true

        LiveImage {
            id: overview_image_view
            objectName: "overview_image_view"
            x: 0
            y: 0
            width: part.width
            height: part.strip_height
            Accessible.role: Accessible.Graphic
        }

        Binding {
            target: overview_image_view
            property: "image"
            value: part.image
            when: part.image !== undefined && part.image !== null
        }

        Rectangle {
            objectName: "played_shade"
            x: 0
            y: 0
            width: part.played_width
            height: part.strip_height
            color: Qt.rgba(0, 0, 0, 127 / 255)
        }
    }
}
