// SettingsLineEdit: the settings pages' line edit. It shows its binding until the user edits it; from
// then on it keeps what was typed and reports each change of the text by `edited`.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

TextField {
    id: field

    // Assistive technology's set-value request reaches onTextEdited below as typing does, with any
    // text: the validator is not asked (src/ui/line_edit_accessible.hpp). Text set by code does not.
    readonly property bool set_value_as_typed: true

    signal edited(string text)

    Box.min_width: 160
    Box.min_height: 32
    Box.preferred_height: Math.max(32, implicitHeight)
    selectByMouse: true
    color: "#ffffff"
    placeholderTextColor: "#787878"
    verticalAlignment: TextInput.AlignVCenter
    background: Rectangle {
        color: "#1f1f1f"
        border.width: 1
        border.color: field.activeFocus ? "#969696" : "#464646"
    }
    Accessible.role: Accessible.EditableText

    // Assigning the text to itself ends the binding first, so an edit that the form stores in
    // another form ("2." as 2) is not written back over what the user typed.
    onTextEdited: {
        field.text = field.text;
        field.edited(field.text);
    }
}
