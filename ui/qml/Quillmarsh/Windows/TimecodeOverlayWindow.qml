// TimecodeOverlayWindow: the timecode overlay window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Timecode"
    width: 700
    height: 200
}
