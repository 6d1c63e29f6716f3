// ProjectNameField: the editable project name; commits on Enter and on every focus change.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

TextField {
    id: field

    // The item that takes the keyboard back after Enter (the window's shortcut scope).
    property Item key_scope: null
    property bool last_focus: false

    signal committed(string text)

    text: WindowGlobals.app_bridge.project_name
    color: "#ffffff"
    selectByMouse: true
    padding: 4
    verticalAlignment: TextInput.AlignVCenter
    background: Rectangle {
        color: "#1f1f1f"
        border.width: 1
        border.color: field.activeFocus ? "#969696" : "#464646"
    }

    // Typed text replaces the binding: a later program write of the name does not overwrite it.
    onTextEdited: field.text = field.text
    onAccepted: {
        field.committed(field.text);
        if (field.key_scope)
            field.key_scope.forceActiveFocus();
    }
    onActiveFocusChanged: {
        if (activeFocus !== last_focus) {
            last_focus = activeFocus;
            field.committed(field.text);
        }
    }
    Component.onCompleted: last_focus = activeFocus
}
