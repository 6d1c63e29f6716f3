// SettingsLineEdit: the settings pages' line edit. It shows `value` (the page binds it to the form's
// text) and reports each change the user makes to the text by `edited`. What the user typed stays as
// typed while the form takes it in (the form may hold "2." as 2); any later change of `value` (the
// form refilled when the window is shown again or after Apply, a field written by code) shows in the
// field again, and so does the form's text once Apply has cleared the pending edits.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui
import Quillmarsh.Settings

TextField {
    id: field

    // Assistive technology's set-value request reaches onTextEdited below as typing does, with any
    // text: the validator is not asked (src/ui/line_edit_accessible.hpp). Text set by code does not.
    readonly property bool set_value_as_typed: true

    // The text to show: the form's, as the page words it.
    property string value
    // Set while `edited` is being raised, when a change of `value` is the form taking in this edit.
    property bool reporting_edit: false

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

    text: value
    onValueChanged: {
        if (!field.reporting_edit && field.text !== field.value)
            field.text = field.value;
    }
    // Once nothing is pending (after Apply) the field shows the form's text, also where the form took
    // the edit in another spelling ("2." stored as 2).
    Connections {
        target: SettingsWindowGlobals.settings_form
        function onPending_changesChanged() {
            if (!SettingsWindowGlobals.settings_form.pending_changes && field.text !== field.value)
                field.text = field.value;
        }
    }
    // Assigning the text to itself ends the binding to `value` first, so an edit that the form stores
    // in another form ("2." as 2) is not written back over what the user typed.
    onTextEdited: {
        field.text = field.text;
        field.reporting_edit = true;
        try {
            field.edited(field.text);
        } finally {
            field.reporting_edit = false;
        }
    }
}
