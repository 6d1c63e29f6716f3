// A minimal window for the toolkit tests: shows bridge values and offers popups.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: root
    width: 400
    height: 300

    readonly property string shown_timecode: WindowGlobals.app_bridge.timecode_text
    readonly property string shown_title: WindowGlobals.app_bridge.decks[1].title
    readonly property color background: color

    Text {
        objectName: "readout"
        text: WindowGlobals.app_bridge.timecode_text
        font.family: "7-Segment"
    }

    Component {
        id: menu_component
        Rectangle {
            property int popup_id: 0
            width: 100
            height: 60
            color: "grey"
        }
    }

    function open_menu(x, y, policy) {
        return WindowGlobals.popups.open(menu_component, x, y, policy, {});
    }
}
