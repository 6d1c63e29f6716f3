// Page 6: the new version is installed and starts with the next launch.
import QtQuick

ResultPage {
    heading: "Update installed"
    message: dialog.app_name + " " + dialog.new_version + " will start the next time you open " + dialog.app_name + "."
}
