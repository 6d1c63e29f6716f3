// SettingsWindow: the settings window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    property string version_text

    title: "Settings"
    width: 700
    height: 600
}
