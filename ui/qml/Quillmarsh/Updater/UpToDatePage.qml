// Page 1: no newer version is offered.
import QtQuick

ResultPage {
    heading: "You’re up to date!"
    message: dialog.app_name + " " + dialog.current_version + " is currently the newest version available."
}
