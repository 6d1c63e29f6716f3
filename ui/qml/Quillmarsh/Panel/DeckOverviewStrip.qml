// DeckOverviewStrip: the whole-track overview picture, its played part shaded from the left.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: strip

    property var image
    property real progress: 0
    // Played fraction kept within 0..1; NaN shades nothing.
    readonly property real played_width: width * (progress > 0 ? Math.min(progress, 1) : 0)

    color: "#000000"
    visible: height > 0

    Item {
        objectName: "overview_clip"
        anchors.fill: parent
        clip: true

        LiveImage {
            id: overview_image_view
            objectName: "overview_image_view"
            x: 0
            y: 0
            width: strip.width
            height: strip.height
            Accessible.role: Accessible.Graphic
        }

        Binding {
            target: overview_image_view
            property: "image"
            value: strip.image
            when: strip.image !== undefined && strip.image !== null
        }

        Rectangle {
            objectName: "played_shade"
            x: 0
            y: 0
            width: strip.played_width
            height: strip.height
            color: Qt.rgba(0, 0, 0, 127 / 255)
        }
    }
}
