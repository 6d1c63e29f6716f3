// SettingsNdiPage: the NDI tab; its controls are not built yet, so it only names the tab.
import QtQuick

SettingsStandInPage {
    objectName: "SettingsNdiPage"
    title: "NDI"
}
