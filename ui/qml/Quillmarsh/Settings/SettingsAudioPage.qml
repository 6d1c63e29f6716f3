// SettingsAudioPage: the Audio tab; its controls are not built yet, so it only names the tab.
import QtQuick

SettingsStandInPage {
    objectName: "SettingsAudioPage"
    title: "Audio"
}
