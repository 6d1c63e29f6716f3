// TimecodeOverlayWindow: the live timecode floating over everything on a transparent background, green
// while on air, else white. A left press moves it (not in its 8 px band), a right click hides it.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "TimecodeOverlayWindow"

    // What the program writes into this window's bridge copy.
    readonly property string live_text: WindowGlobals.app_bridge.timecode_text
    readonly property bool on_air: WindowGlobals.app_bridge.on_air

    signal start_window_drag()
    signal hide_window()

    width: 700
    height: 200
    // The digits and their 8 px padding, in whole pixels: never smaller.
    minimumWidth: Math.ceil(digits.implicitWidth + 16)
    minimumHeight: Math.ceil(digits.implicitHeight + 16)
    color: "transparent"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

    Rectangle {
        id: cell
        objectName: "cell"
        x: 8
        y: 8
        width: window.width - 16
        height: window.height - 16
        color: "transparent"

        Item {
            objectName: "clip"
            anchors.fill: parent
            clip: true

            Text {
                id: digits
                objectName: "digits"
                anchors.fill: parent
                text: window.live_text
                font.family: "7-Segment"
                font.pixelSize: 132
                color: window.on_air ? "#8cd28c" : "#ffffff"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // A left press starts the window's move, a right release (after a press here) hides it.
        MouseArea {
            objectName: "touch_area"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: mouse => {
                if (mouse.button === Qt.LeftButton)
                    window.start_window_drag();
            }
            onReleased: mouse => {
                if (mouse.button === Qt.RightButton)
                    window.hide_window();
            }
        }
    }
}
