// The tally window of the dry run of adding a window module (module_dry_run_test.cpp): one lamp, which a
// click toggles through the window's backend.
import QtQuick

Window {
    id: root

    // A click on the lamp; the tally's module connects it to its backend.
    signal toggle_tally()

    // Lit while the program is on air; its backend writes it.
    property bool on_air: false

    title: "Tally"
    width: 200
    height: 120
    color: "black"

    Rectangle {
        objectName: "tally_lamp"
        anchors.fill: parent
        anchors.margins: 10
        radius: 8
        color: root.on_air ? "red" : "dimgray"

        MouseArea {
            anchors.fill: parent
            onClicked: root.toggle_tally()
        }
    }
}
