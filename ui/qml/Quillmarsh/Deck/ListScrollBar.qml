// ListScrollBar: overlay scroll bar of a list; the thumb shows while the list moves and can be dragged.
import QtQuick

Item {
    id: bar

    property real content_height: 0
    property real visible_height: 0
    // The list's scroll position, 0 at the top and negative below; linked both ways with the list.
    property real viewport_y: 0
    readonly property bool needed: content_height > visible_height
    readonly property real max_scroll: Math.max(content_height - visible_height, 1)
    readonly property real handle_length: Math.max(visible_height * visible_height / Math.max(content_height, 1), 20)
    readonly property real track_length: Math.max(visible_height - handle_length, 0)
    readonly property real handle_y: Math.min(Math.max(track_length * (-viewport_y / max_scroll), 0), track_length)
    // Where on the thumb the pointer holds it, from the thumb's top.
    property real grab_offset: 0
    readonly property bool active: strip.containsMouse || strip.pressed
    readonly property bool pressed: strip.pressed
    property bool shown: false
    property int hide_interval: 800

    // Scrolls the list so that the thumb's top lies at y (within the track).
    function scroll_to_handle(y) {
        const top = Math.max(Math.min(y, track_length), 0);
        viewport_y = -max_scroll * top / Math.max(track_length, 1);
    }

    // What the hide timer does when it fires.
    function hide_elapsed() {
        hide_timer.stop();
        shown = false;
    }

    // Every move counts, whoever made it; the thumb fades out 800 ms after the last one.
    onViewport_yChanged: {
        shown = true;
        hide_timer.restart();
    }

    Timer {
        id: hide_timer
        objectName: "hide_timer"
        interval: bar.hide_interval
        repeat: false
        onTriggered: bar.hide_elapsed()
    }

    Loader {
        objectName: "DeckWidgetPart"
        active: bar.needed
        sourceComponent: ListScrollBarHandle {
            view_width: bar.width // qmllint disable unqualified
            handle_y: bar.handle_y // qmllint disable unqualified
            handle_length: bar.handle_length // qmllint disable unqualified
            shown: bar.shown // qmllint disable unqualified
            active: bar.active // qmllint disable unqualified
            pressed: bar.pressed // qmllint disable unqualified
        }
    }

    // Clipped away while the list fits, so the strip then neither shows nor takes input.
    Item {
        objectName: "strip_clip"
        x: 0
        y: 0
        width: 0
        height: 0
        clip: !bar.needed

        MouseArea {
            id: strip
            objectName: "touch_strip"
            x: bar.width - 14
            y: 0
            width: 14
            height: bar.visible_height
            enabled: bar.needed
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => {
                if (mouse.y >= bar.handle_y && mouse.y <= bar.handle_y + bar.handle_length) {
                    bar.grab_offset = mouse.y - bar.handle_y;
                } else {
                    // A press on the track centres the thumb on the pointer.
                    bar.grab_offset = bar.handle_length * 0.5;
                    bar.scroll_to_handle(mouse.y - bar.grab_offset);
                }
            }
            onPositionChanged: mouse => {
                if (pressed)
                    bar.scroll_to_handle(mouse.y - bar.grab_offset);
            }
        }
    }
}
