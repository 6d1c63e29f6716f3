// MidiLearnButton: one learn button of the MIDI Mapping window: red while idle, amber while its action
// (kind, value) is the armed one; a click arms it, or cancels it when it is armed. Its help opens after a
// half-second rest and follows the pointer.
import QtQuick
import Quillmarsh.Ui

Item {
    id: button

    property string label
    property int kind: 0
    property int value: 0
    property string help_text
    // The window's armed pair, bound by the owner.
    property int pending_kind: 0
    property int pending_value: -1
    property real button_width: 150
    // The objectName of the help popups it opens.
    property alias popup_name: help.popup_name
    // True: the popup takes a set size (its frame's preferred size), not its content's.
    property bool set_size_popup: false
    readonly property bool listening: pending_kind === kind && pending_value === value
    readonly property alias help_area: help
    readonly property alias label_item: label_text

    signal learn(int kind, int value)
    signal cancel()

    implicitWidth: button_width
    implicitHeight: label_text.implicitHeight
    Box.min_width: button_width
    Box.preferred_width: button_width
    Box.max_width: button_width
    Box.min_height: Math.max(label_text.implicitHeight, 25)
    Box.preferred_height: label_text.implicitHeight

    MouseArea {
        id: touch
        objectName: "learn_touch_area"
        anchors.fill: parent
        onClicked: {
            if (button.listening)
                button.cancel();
            else
                button.learn(button.kind, button.value);
        }

        Rectangle {
            id: frame
            objectName: "learn_frame"
            anchors.fill: parent
            color: button.listening ? "#3d2f10" : "#320000"
            border.width: 2
            border.color: button.listening ? "#f5be41" : "#c80000"
            radius: 0

            Text {
                id: label_text
                objectName: "learn_label"
                anchors.centerIn: parent
                text: button.label
                font.pixelSize: 13
                color: "#c8c8c8"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        HelpArea {
            id: help
            objectName: "learn_help_area"
            anchors.fill: parent
            delay: 500
            help_text: button.help_text
            follow_pointer: true
            popup_width: button.set_size_popup ? Math.max(0, size_probe.implicitWidth) : 0
            popup_height: button.set_size_popup ? Math.max(0, size_probe.implicitHeight) : 0
        }
    }

    // Measures the popup's frame for a set-size popup.
    HelpPopupFrame {
        id: size_probe
        visible: false
        text: button.help_text
    }
}
