// ScriptEditorWindow: the script editor window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Script Editor"
    width: 800
    height: 600
}
