// MonitorWindow: the monitor window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    property bool full_screen: false
    property bool static_waveforms: false

    title: "Monitor"
    width: 1280
    height: 720
}
