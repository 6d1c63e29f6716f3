// SettingsMidiPage: the Midi tab; its controls are not built yet, so it only names the tab.
import QtQuick

SettingsStandInPage {
    objectName: "SettingsMidiPage"
    title: "Midi"
}
