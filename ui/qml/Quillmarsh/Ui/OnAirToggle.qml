// OnAirToggle: the "On Air" button whose tint pulses once per second while active.
import QtQuick
import Quillmarsh.Ui
import "Colors.js" as Colors

Item {
    id: toggle

    property string label: "On Air"
    property url icon
    property color tint: "transparent"
    property bool active: false
    property bool fit_icon: false
    // Animation clock in milliseconds; runs on frames while active. Tests assign it directly.
    property real clock_ms: 0
    readonly property bool pressed: area.pressed
    readonly property real pulse: active ? 2 * Math.abs(Math.sin(clock_ms * Math.PI / 1000)) : 0
    readonly property color current_tint: active ? Colors.darken(tint, pulse) : tint
    readonly property real icon_side: 0.6 * height

    signal clicked()

    implicitWidth: icon_side + label_text.implicitWidth + 20
    implicitHeight: Math.max(icon_side, label_text.implicitHeight) + 12

    FrameAnimation {
        running: toggle.active && toggle.visible
        onTriggered: toggle.clock_ms += frameTime * 1000
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: toggle.clicked()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        color: toggle.pressed ? "#323232" : "#1e1e1e"
        border.width: 3
        border.color: toggle.current_tint

        BoxRow {
            id: row
            anchors.fill: parent
            left_padding: 6
            right_padding: 6
            spacing: 8
            alignment: BoxLayout.Center

            Item {
                id: icon_box
                objectName: "icon_box"
                Box.min_width: toggle.icon_side
                Box.preferred_width: toggle.icon_side
                Box.max_width: toggle.icon_side
                Box.max_height: toggle.height - 12

                TintedImage {
                    objectName: "icon"
                    x: 0
                    width: toggle.icon_side
                    height: toggle.icon_side
                    y: (icon_box.height - height) / 2
                    source: toggle.icon
                    color: toggle.current_tint
                    fit: toggle.fit_icon
                }
            }

            Text {
                id: label_text
                objectName: "label"
                text: toggle.label
                font.weight: 800
                color: toggle.current_tint
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                Box.max_height: toggle.height - 12
            }
        }
    }
}
