// SettingToggle: the Enabled/Disabled switch of the settings pages; shows `is_on`, runs `clicked` on a click.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: toggle
    objectName: "SettingToggle"

    property bool is_on: false
    readonly property string label: is_on ? "Enabled" : "Disabled"
    // The click action. A host installs its own edit handler here, which takes the place of this flip.
    property var clicked: function () {
        toggle.is_on = !toggle.is_on;
    }
    readonly property real text_width: Math.max(0, Math.ceil(label_text.implicitWidth))
    readonly property real text_height: Math.max(0, Math.ceil(label_text.implicitHeight))

    implicitWidth: text_width
    implicitHeight: text_height
    Box.min_width: text_width
    Box.preferred_width: text_width
    Box.max_width: 60
    Box.min_height: Math.max(text_height, 25)
    Box.preferred_height: text_height

    color: is_on ? "#3d2f10" : "#320000"
    border.width: 2
    border.color: is_on ? "#f5be41" : "#c80000"
    radius: 0

    MouseArea {
        objectName: "touch_area"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: {
            const action = toggle.clicked;
            action();
        }
    }

    Text {
        id: label_text
        objectName: "label"
        x: (toggle.width - width) / 2
        y: (toggle.height - height) / 2
        width: toggle.text_width
        height: toggle.text_height
        text: toggle.label
        font.pixelSize: 13
        color: "#c8c8c8"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: toggle.label
    }
}
