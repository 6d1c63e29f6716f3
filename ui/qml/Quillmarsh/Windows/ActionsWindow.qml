// ActionsWindow: the actions window's stand-in until its content is built; its callbacks live on the C++ interface.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    property date track_history_start
    property date track_history_end

    title: "Actions"
    width: 500
    height: 350
}
