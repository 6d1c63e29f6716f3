// Page 4: the update is downloaded and verified and waits for the install button.
import QtQuick
import Quillmarsh.Ui

BoxColumn {
    id: page

    required property var dialog

    spacing: 10

    HeadingText {
        objectName: "heading"
        text: "Ready to install"
    }
    MessageText {
        objectName: "message"
        text: page.dialog.app_name + " " + page.dialog.new_version + " has been downloaded and verified."
              + (page.dialog.can_relaunch ? " " + page.dialog.app_name + " will quit and reopen to finish installing." : "")
    }
    Filler {}
    BoxRow {
        alignment: BoxLayout.End
        Box.max_width: Infinity
        spacing: 8
        DialogButton {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: page.dialog.cancel_clicked()
        }
        DialogButton {
            objectName: "install_button"
            text: page.dialog.can_relaunch ? "Install and Relaunch" : "Install"
            highlighted: true
            onClicked: page.dialog.install_clicked()
        }
    }
}
