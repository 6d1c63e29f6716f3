// SettingsChoiceRow: a settings page's row of a caption and a ChoiceRow of exclusive values. Each keeps
// its own width and the width beyond the two is shared equally; both are as high as the row. With a
// `help_text`, resting the pointer on the caption opens that help (HelpArea).
import QtQuick
import Quillmarsh.Ui

BoxRow {
    id: row

    property alias text: row_label.text
    // {label, value} records, as ChoiceRow takes them.
    property alias choices: row_choice.choices
    property alias current_value: row_choice.current_value
    property alias help_text: help.help_text
    property alias help_popup_name: help.popup_name
    readonly property alias label: row_label
    readonly property alias choice: row_choice
    readonly property alias help_area: help

    // A click on a choice, with its value (also when it was already current).
    signal chosen(int value)

    spacing: 0

    SettingsLabel {
        id: row_label
        objectName: "row_label"
        Box.stretch: 1

        HelpArea {
            id: help
            objectName: "help_area"
            anchors.fill: parent
            enabled: help.help_text !== ""
        }
    }

    ChoiceRow {
        id: row_choice
        objectName: "row_choice"
        Box.stretch: 1
        onChosen: value => row.chosen(value)
    }
}
