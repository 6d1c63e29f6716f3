// ChoiceRow: exclusive values as boxed tiles side by side; the tile of the current value is highlighted.
import QtQuick
import Quillmarsh.Ui

// `choices` takes a JS array of ChoiceItem objects or {label, value} records, or a list model with
// the roles label and value. A click makes its tile's value current, then reports it by `chosen`.
BoxRow {
    id: row
    objectName: "ChoiceRow"

    property var choices: []
    property int current_value: 0
    property real min_item_width: 60

    signal chosen(int value)

    spacing: 8

    function pick(value) {
        row.current_value = value;
        row.chosen(value);
    }

    Repeater {
        visible: false
        model: row.choices
        delegate: Item {
            id: tile
            objectName: "ControlPanelPart"

            // A list model gives its roles by name; an array gives each entry as modelData.
            readonly property var entry: model.label !== undefined ? model : modelData // qmllint disable unqualified
            readonly property string label: entry && entry.label !== undefined ? String(entry.label) : ""
            readonly property int value: entry && entry.value !== undefined ? entry.value : 0
            readonly property int choice_index: index // qmllint disable unqualified
            readonly property bool is_selected: value === row.current_value // qmllint disable unqualified
            readonly property real natural_width: Math.ceil(label_text.implicitWidth)
            readonly property real natural_height: Math.ceil(label_text.implicitHeight)

            Box.min_width: Math.max(row.min_item_width, natural_width) // qmllint disable unqualified
            Box.preferred_width: natural_width
            Box.min_height: Math.max(25, natural_height)
            Box.preferred_height: natural_height
            // Width beyond the preferred sum goes to every tile alike.
            Box.stretch: 1

            MouseArea {
                objectName: "touch_area"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onClicked: row.pick(tile.value) // qmllint disable unqualified
            }

            Rectangle {
                objectName: "frame"
                anchors.fill: parent
                radius: 0
                border.width: 2
                color: tile.is_selected ? "#3d2f10" : "#320000"
                border.color: tile.is_selected ? "#f5be41" : "#c80000"

                Text {
                    id: label_text
                    objectName: "label"
                    x: (tile.width - width) / 2
                    y: (tile.height - height) / 2
                    text: tile.label
                    font.pixelSize: 13
                    color: "#c8c8c8"
                    wrapMode: Text.NoWrap
                    Accessible.name: tile.label
                }
            }
        }
    }
}
