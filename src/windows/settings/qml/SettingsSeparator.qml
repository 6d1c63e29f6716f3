// SettingsSeparator: the 1 px line between two groups of a settings page, across the column.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    color: "#5a5a5a"
    implicitHeight: 1
    Box.min_width: 0
    Box.min_height: 1
    Box.preferred_height: 1
    Box.max_height: 1
    Box.stretch: 1
}
