// SettingsNumberColumn: a settings page's number column: a caption (16 px times the UI scale, whole
// pixels) above a narrow number field that keeps its width at every scale and sits at the column's
// left edge, 10 below the caption. The column is exactly as wide as the wider of the two, so a row of
// them with stretching gaps between keeps the columns still and moves only the gaps.
import QtQuick
import Quillmarsh.Ui

BoxColumn {
    id: column

    property alias text: column_label.text
    // The form's text the field shows (SettingsLineEdit's `value`).
    property string value
    property real edit_width: 60
    property alias validator: column_edit.validator
    // Names of the caption and the field, for finding them in the page.
    property alias label_name: column_label.objectName
    property alias edit_name: column_edit.objectName
    readonly property alias label: column_label
    readonly property alias edit: column_edit
    readonly property real column_width: Math.max(column_label.text_width, edit_width)

    // Each change the user makes to the field's text, with the whole text.
    signal edited(string text)

    spacing: 10
    cross_alignment: BoxLayout.Start
    Box.min_width: column_width
    Box.preferred_width: column_width
    Box.max_width: column_width

    SettingsLabel {
        id: column_label
        font.pixelSize: Math.round(16 * WindowGlobals.ui_scale.scale)
    }

    SettingsLineEdit {
        id: column_edit
        value: column.value
        validator: NumberValidator {}
        Box.min_width: column.edit_width
        Box.preferred_width: column.edit_width
        Box.max_width: column.edit_width
        Box.max_height: Math.max(32, implicitHeight)
        onEdited: text => column.edited(text)
    }
}
