// The framed, scrolling release notes of an offered version: plain text, wrapped, never sideways.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

Rectangle {
    id: box

    property string notes: ""

    color: WindowGlobals.style_palette.secondary_background
    border.color: WindowGlobals.style_palette.border
    border.width: 1
    radius: 4
    clip: true
    Box.min_width: 50
    Box.min_height: 50
    Box.preferred_width: 0
    Box.preferred_height: 0
    Box.stretch: 1

    ScrollView {
        id: view
        objectName: "notes_view"
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth
        contentHeight: notes_text.height + 24

        Text {
            id: notes_text
            objectName: "notes_text"
            x: 12
            y: 12
            width: view.availableWidth - 24
            height: Math.ceil(implicitHeight)
            // Laid out once the box has its width: long notes wrapped at a width of nothing cost much.
            text: view.availableWidth <= 24 ? "" : box.notes.length > 0 ? box.notes : "No release notes."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: WindowGlobals.style_palette.foreground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
