// SettingsToggleRow: a settings page's row of a caption and an Enabled/Disabled toggle. The caption
// keeps its text's width and the toggle its caption's; extra width is shared until the toggle is 60
// wide, the rest goes to the caption. The row is as high as the taller of the two (the toggle at
// least 25), and the caption sits in the middle of that height unless a page asks for the top.
import QtQuick
import Quillmarsh.Ui

BoxRow {
    id: row

    property alias text: row_label.text
    property alias is_on: row_toggle.is_on
    // The toggle's click action (SettingToggle.clicked): the page's edit of the form.
    property alias clicked: row_toggle.clicked
    property alias label_alignment: row_label.verticalAlignment
    readonly property alias label: row_label
    readonly property alias toggle: row_toggle

    spacing: 0
    cross_alignment: BoxLayout.Start

    SettingsLabel {
        id: row_label
        objectName: "row_label"
        Box.stretch: 1
    }

    SettingToggle {
        id: row_toggle
        Box.stretch: 1
    }
}
