// SettingsLookFeelPage: the Look/Feel tab; its controls are not built yet, so it only names the tab.
import QtQuick

SettingsStandInPage {
    objectName: "SettingsLookFeelPage"
    title: "Look/Feel"
}
