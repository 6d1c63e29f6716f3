// SettingsStandInPage: a page frame that only names its tab, for the tabs whose pages are not built yet.
import QtQuick
import Quillmarsh.Ui

SettingsPage {
    id: page

    property string title

    SettingsLabel {
        objectName: "title_label"
        text: page.title
    }
}
