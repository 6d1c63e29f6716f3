// TimecodeBWindow: the Timecode B window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Timecode B"
    width: 600
    height: 250
}
