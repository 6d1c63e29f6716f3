// Page 2: a newer version is offered with its notes; skip it, be reminded later, or take it now.
import QtQuick
import Quillmarsh.Ui

BoxColumn {
    id: page

    required property var dialog

    spacing: 10

    HeadingText {
        objectName: "heading"
        text: "A new version of " + page.dialog.app_name + " is available!"
    }
    MessageText {
        objectName: "message"
        text: page.dialog.app_name + " " + page.dialog.new_version + " is now available — you have "
              + page.dialog.current_version + ". Would you like to "
              + (page.dialog.can_install ? "install" : "download") + " it now?"
    }
    Text {
        objectName: "notes_label"
        text: "Release Notes:"
        textFormat: Text.PlainText
        font.bold: true
        color: WindowGlobals.style_palette.foreground
        Box.min_width: Math.ceil(implicitWidth)
        Box.min_height: Math.ceil(implicitHeight)
        Box.preferred_height: Math.ceil(implicitHeight)
    }
    ReleaseNotesBox {
        objectName: "notes_box"
        notes: page.dialog.release_notes
        Box.min_height: 140
    }
    BoxRow {
        objectName: "button_row"
        spacing: 8
        top_padding: 6
        DialogButton {
            objectName: "skip_button"
            text: "Skip This Version"
            onClicked: page.dialog.skip_clicked()
        }
        Filler {}
        DialogButton {
            objectName: "remind_button"
            text: "Remind Me Later"
            onClicked: page.dialog.dismiss_clicked()
        }
        DialogButton {
            objectName: "update_button"
            text: page.dialog.can_install ? "Install Update" : "Download…"
            highlighted: true
            onClicked: page.dialog.update_clicked()
        }
    }
}
