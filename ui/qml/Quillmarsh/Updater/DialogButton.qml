// A push button of the update pages: Return and Enter activate it as Space and a click do.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

Button {
    Box.min_width: 32
    Box.preferred_width: Math.max(32, implicitWidth)
    Box.max_width: Math.max(32, implicitWidth)
    // A row of buttons asks its page for at least the buttons' height.
    Box.min_height: Math.max(32, implicitHeight)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
