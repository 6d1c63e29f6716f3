// The updater helper's dialog: the icon column and the one page that `page` selects, built anew each
// time it is selected. The logic writes the properties and hears the six signals.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: root

    property string app_name: ""
    property string current_version: ""
    property bool can_install: false
    property bool can_relaunch: false
    property var app_icon
    property size app_icon_size: Qt.size(0, 0)
    property bool has_icon: false
    property int page: 0
    property string new_version: ""
    property string release_notes: ""
    property string error_message: ""
    property bool has_download_page: false
    property real progress: 0
    property string progress_text: ""

    signal cancel_clicked
    signal dismiss_clicked
    signal update_clicked
    signal install_clicked
    signal download_page_clicked
    signal skip_clicked

    title: app_name + " Update"
    color: WindowGlobals.style_palette.dark ? WindowGlobals.style_palette.window : "#FFFAFAFA"
    palette.window: color
    minimumWidth: content.minimum_width
    minimumHeight: content.minimum_height

    BoxRow {
        id: content
        objectName: "content"
        anchors.fill: parent
        left_padding: 20
        right_padding: 20
        top_padding: 20
        bottom_padding: 20
        spacing: 18

        BoxColumn {
            objectName: "icon_column"
            alignment: BoxLayout.Start
            Box.min_width: 64
            Box.preferred_width: 64
            Box.max_width: 64
            Box.min_height: 64
            Box.preferred_height: 64
            Box.max_height: Infinity

            AppIconBox {
                objectName: "icon_box"
                icon: root.app_icon
                icon_size: root.app_icon_size
                has_icon: root.has_icon
            }
        }

        PageLoader {
            number: 0
            shown: root.page
            sourceComponent: CheckingPage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 1
            shown: root.page
            sourceComponent: UpToDatePage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 2
            shown: root.page
            sourceComponent: UpdateAvailablePage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 3
            shown: root.page
            sourceComponent: DownloadingPage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 4
            shown: root.page
            sourceComponent: ReadyToInstallPage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 5
            shown: root.page
            sourceComponent: ErrorPage {
                dialog: root // qmllint disable unqualified
            }
        }
        PageLoader {
            number: 6
            shown: root.page
            sourceComponent: InstalledPage {
                dialog: root // qmllint disable unqualified
            }
        }
    }
}
