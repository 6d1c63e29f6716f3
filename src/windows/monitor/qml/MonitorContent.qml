// MonitorContent: the Monitor window's content, the zoom strip over one view per shown deck. A left drag
// anywhere moves the window, a double click maximises it, a right press opens the menu at the pointer.
import QtQuick
import Quillmarsh.Ui

Item {
    id: content
    objectName: "MonitorContent"

    // Flipped by the menu's "Floating"; the window stays on top while it is set.
    property bool floating: false
    property bool fullscreen: false
    property bool static_waveforms: false
    // Where the right button was last pressed (content coordinates); the menu opens there.
    property real menu_x: 0
    property real menu_y: 0
    // The open menu's popup id, 0 when none.
    property int menu_popup: 0
    readonly property real content_width: content.width
    readonly property int deck_view_count: Math.max(WindowGlobals.app_bridge.visible_decks, 0)
    readonly property alias zoom_strip: strip
    // The least and most sizes of the strip and the views stacked under it (most: Infinity for none).
    readonly property real minimum_width: stack.minimum_width
    readonly property real minimum_height: stack.minimum_height
    readonly property real maximum_width: stack.maximum_width
    readonly property real maximum_height: stack.maximum_height

    signal close_monitor()
    signal move_window(real dx, real dy)
    signal zoom(real step)
    signal toggle_maximized()
    signal toggle_fullscreen()
    signal toggle_static_waveforms()

    // At most one menu: the one open is closed before the new one opens.
    function open_menu(x, y) {
        content.menu_x = x;
        content.menu_y = y;
        if (content.menu_popup !== 0)
            WindowGlobals.popups.close(content.menu_popup);
        const at = content.mapToItem(null, x, y);
        content.menu_popup = WindowGlobals.popups.open(menu_component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }

    // A menu row: its action, then the menu closes.
    function menu_chosen(row) {
        switch (row) {
        case 0:
            content.close_monitor();
            break;
        case 1:
            content.floating = !content.floating;
            break;
        case 2:
            content.toggle_static_waveforms();
            break;
        case 3:
            content.toggle_fullscreen();
            break;
        }
        content.close_menu();
    }

    function close_menu() {
        const id = content.menu_popup;
        content.menu_popup = 0;
        if (id !== 0)
            WindowGlobals.popups.close(id);
    }

    // The window moves with the content, so each move carries the pointer's travel since the last one.
    MouseArea {
        id: touch
        objectName: "touch_area"

        property point press_point: Qt.point(0, 0)

        x: 0
        y: 0
        width: content.width
        height: content.height
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            if (mouse.button === Qt.RightButton)
                content.open_menu(mouse.x, mouse.y);
            else
                touch.press_point = Qt.point(mouse.x, mouse.y);
        }
        onPositionChanged: mouse => {
            if ((touch.pressedButtons & Qt.LeftButton) !== 0)
                content.move_window(mouse.x - touch.press_point.x, mouse.y - touch.press_point.y);
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                content.toggle_maximized();
        }
    }

    BoxColumn {
        id: stack
        objectName: "deck_stack"
        x: 0
        y: 0
        width: content.width
        height: content.height
        spacing: 0

        MonitorPartA {
            id: strip
            onZoom: step => content.zoom(step)
        }

        // The views follow the repeater in the stack; the repeater itself takes no cell.
        Repeater {
            objectName: "deck_views"
            visible: false
            model: content.deck_view_count
            delegate: WaveformMonitorView {
                required property int index
                deck_number: index + 1
                Box.preferred_height: 0
                Box.stretch: 1
            }
        }
    }

    Component {
        id: menu_component
        MonitorContextMenu {
            floating: content.floating // qmllint disable unqualified
            static_waveforms: content.static_waveforms // qmllint disable unqualified
            fullscreen: content.fullscreen // qmllint disable unqualified
            onChosen: row => content.menu_chosen(row) // qmllint disable unqualified
        }
    }
}
