// CueWindow: the cue window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Next Cue"
    width: 400
    height: 400
}
