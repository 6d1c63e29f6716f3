// SettingsLinkPage: the Link/TCNet tab; its controls are not built yet, so it only names the tab.
import QtQuick

SettingsStandInPage {
    objectName: "SettingsLinkPage"
    title: "Link/TCNet"
}
