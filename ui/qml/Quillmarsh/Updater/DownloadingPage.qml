// Page 3: the chosen update downloads; the bar and the status line follow the window's progress.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

BoxColumn {
    id: page

    required property var dialog
    readonly property real fraction: {
        const value = page.dialog ? page.dialog.progress : 0;
        return isNaN(value) ? 0 : Math.min(1, Math.max(0, value));
    }

    spacing: 10

    HeadingText {
        objectName: "heading"
        text: page.dialog ? "Downloading " + page.dialog.app_name + " " + page.dialog.new_version + "…" : ""
    }
    ProgressBar {
        id: bar
        objectName: "progress_bar"
        from: 0
        to: 1
        value: page.fraction
        Box.min_height: 6
        Box.preferred_height: 6
        Box.max_height: 6
    }
    Filler {}
    BoxRow {
        MessageText {
            objectName: "status_text"
            text: page.dialog ? page.dialog.progress_text : ""
            verticalAlignment: Text.AlignVCenter
            Box.min_height: 0
            // The status line takes the width the button leaves, so the button sits at the right edge.
            Box.stretch: 1
        }
        DialogButton {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: page.dialog.cancel_clicked()
        }
    }
}
