// SetlistWindow: the setlist window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import QtQuick.Controls
import Quillmarsh.Ui

AppWindow {
    id: root
    title: "Setlist"
    width: 600
    height: 400

    // True while an import or export of the setlist runs.
    property bool busy: false

    BusyIndicator {
        objectName: "file_work_busy"
        anchors.centerIn: parent
        running: root.busy
        visible: running
    }
}
