// SetlistWindow: the setlist window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    title: "Setlist"
    width: 600
    height: 400
}
