// HelpPopupFrame: content of every help popup, a rounded panel with one help text: markdown, or shown
// literally as plain text.
import QtQuick
import Quillmarsh.Ui

Rectangle {
    id: frame

    property string text
    // True: the text shows as it is written, its markdown characters among it.
    property bool plain_text: false

    // Preferred size: the widest unwrapped line plus the 9 px side margins, and the wrapped text
    // plus the 6 px top and bottom margins.
    implicitWidth: Math.max(0, measure.implicitWidth) + 18
    implicitHeight: body.implicitHeight + 12

    color: WindowGlobals.style_palette.secondary_background
    border.width: 1
    border.color: WindowGlobals.style_palette.border
    radius: 4

    Text {
        id: measure
        visible: false
        text: frame.text
        textFormat: frame.plain_text ? Text.PlainText : Text.MarkdownText
        wrapMode: Text.NoWrap
    }

    Text {
        id: body
        objectName: "help_text"
        x: 9
        y: 6
        width: Math.max(0, frame.width - 18)
        text: frame.text
        textFormat: frame.plain_text ? Text.PlainText : Text.MarkdownText
        wrapMode: Text.WordWrap
        color: WindowGlobals.style_palette.foreground
        linkColor: "#0000ff"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
    }
}
