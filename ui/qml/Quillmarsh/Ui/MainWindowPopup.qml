// MainWindowPopup: the drop-down list a MenuButton opens, one MainWindowPopupRow per menu entry.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: popup
    objectName: "MainWindowPopup"

    // MenuEntry records {id, label, icon}, in list order.
    property var entries: []
    property real button_width: 0
    property int popup_id: 0
    readonly property int entry_count: entries ? entries.length : 0

    signal entry_picked(int id)

    width: Math.max(button_width, 200)
    height: 36 * entry_count
    color: "#1e1e1e"
    border.width: 1
    border.color: "#464646"
    radius: 4
    clip: true

    Repeater {
        model: popup.entries
        delegate: MainWindowPopupRow {
            required property var modelData
            required property int index
            label: modelData.label !== undefined ? modelData.label : ""
            icon: modelData.icon !== undefined ? modelData.icon : ""
            row_index: index
            row_width: popup.width // qmllint disable unqualified
            onRow_chosen: popup.entry_picked(modelData.id) // qmllint disable unqualified
        }
    }
}
