// HelpArea: the hover area that opens a help popup after the pointer rests 500 ms and closes it on leave.
import QtQuick
import Quillmarsh.Ui

MouseArea {
    id: area

    property string help_text
    // True: the help text shows literally (a title, say), not as markdown.
    property bool plain_text: false
    // The objectName of the popups it opens (such as "SettingsWebHelpPopupA"); empty leaves them unnamed.
    property string popup_name
    property int delay: 500
    // A set-size popup takes these when above 0; otherwise the popup fits its frame's content.
    property real popup_width: 0
    property real popup_height: 0
    // Handle of the open help popup, 0 when none.
    property int popup_id: 0
    property bool shown: false
    readonly property bool waiting: rest_timer.running
    property point pointer: Qt.point(0, 0)
    // While true the help is closed and does not open: the owner shows something of its own there.
    property bool suppressed: false
    // True: an open popup follows the pointer, 8 px below it, kept inside the window.
    property bool follow_pointer: false

    hoverEnabled: true
    // Observes the pointer only: presses go to the element underneath.
    acceptedButtons: Qt.NoButton

    // Puts the open popup 8 px below the pointer, kept inside the window.
    function place_popup() {
        const popup = popup_id === 0 ? null : WindowGlobals.popups.item(popup_id);
        const win = area.Window.window;
        if (!popup || !win)
            return;
        const at = mapToItem(null, pointer.x, pointer.y + 8);
        popup.x = Math.max(0, Math.min(at.x, win.width - popup.width));
        popup.y = Math.max(0, Math.min(at.y, win.height - popup.height));
    }

    function close_help() {
        const id = popup_id;
        popup_id = 0;
        if (id !== 0)
            WindowGlobals.popups.close(id);
    }

    function hide_help() {
        rest_timer.stop();
        if (shown) {
            shown = false;
            close_help();
        }
    }

    // What the rest timer does when it fires; tests call it instead of waiting.
    function rest_elapsed() {
        rest_timer.stop();
        if (!containsMouse || suppressed)
            return;
        shown = true;
        close_help();
        const at = mapToItem(null, pointer.x, pointer.y + 8);
        popup_id = WindowGlobals.popups.open(help_component, at.x, at.y, PopupService.NoAutoClose, {});
        if (follow_pointer)
            place_popup();
    }

    onEntered: {
        pointer = Qt.point(mouseX, mouseY);
        rest_timer.restart();
    }
    onPositionChanged: mouse => {
        pointer = Qt.point(mouse.x, mouse.y);
        if (!shown && !suppressed)
            rest_timer.restart();
    }
    onPointerChanged: {
        if (follow_pointer)
            place_popup();
    }
    onExited: hide_help()
    onSuppressedChanged: {
        if (suppressed)
            hide_help();
    }
    Component.onDestruction: close_help()

    Timer {
        id: rest_timer
        interval: area.delay
        repeat: false
        onTriggered: area.rest_elapsed()
    }

    Component {
        id: help_component

        HelpPopupFrame {
            objectName: area.popup_name // qmllint disable unqualified
            text: area.help_text // qmllint disable unqualified
            plain_text: area.plain_text // qmllint disable unqualified
            width: area.popup_width > 0 ? area.popup_width : Math.max(0, implicitWidth) // qmllint disable unqualified
            height: area.popup_height > 0 ? area.popup_height : Math.max(0, implicitHeight) // qmllint disable unqualified
        }
    }
}
