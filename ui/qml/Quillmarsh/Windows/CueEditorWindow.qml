// CueEditorWindow: the cue editor window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Cue Editor"
    width: 1000
    height: 700
}
