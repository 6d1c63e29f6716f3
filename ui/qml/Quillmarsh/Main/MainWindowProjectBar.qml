// MainWindowProjectBar: the normal header row: large readout, project name, layout and settings buttons.
import QtQuick
import Quillmarsh.Ui

Item {
    id: bar

    // The main window's size; the readout follows both.
    property real window_width: width
    property real window_height: 900
    property bool stacked_layout: false
    property Item key_scope: null

    signal toggle_timecode_overlay()
    signal open_settings()
    signal toggle_layout()
    signal project_name_changed(string text)

    readonly property real readout_nominal_size: Math.min(Math.max(Math.min(0.19 * window_height, 0.16 * window_width), 70), 170)
    // The readout is kept centred, so the nearer of its neighbours (the label block on the left, the
    // layout button on the right) bounds both of its halves.
    readonly property real readout_gap: 10
    readonly property real readout_room: Math.max(0, 2 * Math.min(window_width / 2 - (label_block.x + label_block.width),
                                                                  layout_button.x - window_width / 2) - 2 * readout_gap)
    // A tenth of the window, or as wide as its text at the nominal digit size, but never beyond the
    // room: the bundled seven-segment face is so wide that a box growing with its text covered the
    // project field and the buttons; in a narrower box the readout shrinks its digits instead.
    readonly property real readout_width: Math.min(Math.max(0.1 * window_width, Math.ceil(readout.implicitWidth)), readout_room)

    TimecodeReadout {
        id: readout
        objectName: "project_readout"
        x: Math.max(0, (bar.window_width - width) / 2)
        y: 0
        width: bar.readout_width
        height: bar.height
        nominal_size: bar.readout_nominal_size
        color: WindowGlobals.app_bridge.on_air ? Qt.rgba(140 / 255, 210 / 255, 140 / 255, 1) : Qt.rgba(200 / 255, 200 / 255, 200 / 255, 1)
        text: WindowGlobals.app_bridge.timecode_text
        onRight_pressed: bar.toggle_timecode_overlay()
        Component.onCompleted: start_tracking()
    }

    Item {
        id: label_block
        objectName: "project_label_block"
        x: 10
        y: 0
        width: 176
        height: 50

        BoxColumn {
            anchors.fill: parent
            spacing: 2
            alignment: BoxLayout.Center

            Text {
                id: label
                objectName: "project_label"
                text: "Project:"
                color: "#969696"
                font.pixelSize: 12 * WindowGlobals.ui_scale.scale
                Box.min_width: 176
                Box.max_width: 176
                Box.min_height: Math.ceil(implicitHeight)
                Box.preferred_height: Math.ceil(implicitHeight)
                Accessible.name: text
            }

            ProjectNameField {
                objectName: "project_name_field"
                font.pixelSize: 14 * WindowGlobals.ui_scale.scale
                key_scope: bar.key_scope
                Box.min_width: 176
                Box.max_width: 176
                Box.min_height: 26
                Box.preferred_height: 26
                Box.max_height: 26
                onCommitted: text => bar.project_name_changed(text)
            }
        }
    }

    HeaderIconButton {
        id: layout_button
        objectName: "layout_toggle_button"
        x: bar.window_width - 125
        y: 0
        width: 50
        height: 50
        // Shows the arrangement a click switches to.
        icon: bar.stacked_layout ? Qt.resolvedUrl("icons/grid.svg") : Qt.resolvedUrl("icons/list.svg")
        onClicked: bar.toggle_layout()
    }

    HeaderIconButton {
        objectName: "settings_button"
        x: bar.window_width - 65
        y: 0
        width: 50
        height: 50
        icon: Qt.resolvedUrl("icons/cog.svg")
        onClicked: bar.open_settings()
    }
}
