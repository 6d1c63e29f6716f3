// Page 0: the appcast is being fetched; Cancel dismisses the dialog.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

BoxColumn {
    id: page

    required property var dialog

    spacing: 12

    HeadingText {
        objectName: "heading"
        text: "Checking for updates…"
    }
    ProgressBar {
        objectName: "progress_bar"
        indeterminate: true
        from: 0
        to: 1
        Box.min_height: 6
        Box.preferred_height: 6
        Box.max_height: 6
    }
    Filler {}
    BoxRow {
        alignment: BoxLayout.End
        Box.max_width: Infinity
        DialogButton {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: page.dialog.dismiss_clicked()
        }
    }
}
