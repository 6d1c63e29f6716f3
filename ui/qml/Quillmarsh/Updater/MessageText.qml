// The plain message below a page's heading; the colour follows the window's scheme.
import QtQuick
import Quillmarsh.Ui

Text {
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: WindowGlobals.style_palette.foreground
    Box.min_height: Math.ceil(implicitHeight)
    Box.preferred_height: Math.ceil(implicitHeight)
    Box.min_width: 0
    Box.preferred_width: Math.ceil(implicitWidth)
}
