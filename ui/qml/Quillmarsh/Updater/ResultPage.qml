// The closing pages' one shape: heading, message, and "OK" with an optional "Open Download Page".
import QtQuick
import Quillmarsh.Ui

BoxColumn {
    id: page

    required property var dialog
    property string heading: ""
    property string message: ""
    property bool offers_download_page: false

    spacing: 10

    HeadingText {
        objectName: "heading"
        text: page.heading
    }
    MessageText {
        objectName: "message"
        text: page.message
    }
    Filler {}
    BoxRow {
        alignment: BoxLayout.End
        Box.max_width: Infinity
        spacing: 8
        Loader {
            objectName: "download_page_cell"
            active: page.offers_download_page
            visible: active
            Box.min_width: 32
            Box.max_width: Math.max(32, implicitWidth)
            sourceComponent: DialogButton {
                objectName: "download_page_button"
                text: "Open Download Page"
                onClicked: page.dialog.download_page_clicked() // qmllint disable unqualified
            }
        }
        DialogButton {
            objectName: "ok_button"
            text: "OK"
            highlighted: true
            onClicked: page.dialog.dismiss_clicked()
        }
    }
}
