// SettingsLabel: a caption of the settings pages: 18 px times the UI scale (whole pixels), one line,
// cut at its edge.
import QtQuick
import Quillmarsh.Ui

Text {
    readonly property real text_width: Math.ceil(implicitWidth)
    readonly property real text_height: Math.ceil(implicitHeight)

    font.pixelSize: Math.round(18 * WindowGlobals.ui_scale.scale)
    color: "#c8c8c8"
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    clip: true
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
    Box.min_width: text_width
    Box.preferred_width: text_width
    Box.min_height: text_height
    Box.preferred_height: text_height
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
