// CueListWindow: every cue of the project in one cue table, with Clear (after a Yes/No question), Import and
// Export above it. The window keeps no cues: the program fills `cue_table_rows`, and every edit leaves as a
// root signal carrying the cue's track, id and record key.
import QtQuick
import QtQuick.Controls
import Quillmarsh.Cue
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "CueListWindow"

    title: "Cue List"
    width: 600
    height: 400
    // No smaller than the content, which stands 10 px below the top edge.
    minimumWidth: Math.ceil(content_area.minimum_width)
    minimumHeight: Math.ceil(content_area.minimum_height) + 10

    // True while an import or export of the cue list runs.
    property bool busy: false
    // The cue rows (CueTableRow roles); the program installs its list model. Empty until then.
    property var cue_table_rows: empty_rows
    // The table's scroll position (0 at the top, negative when scrolled down), the height its rows
    // scroll in, and the row whose label is to take the keyboard focus (-1 once taken).
    property alias scroll_y: table.scroll_y
    readonly property alias list_height: table.list_height
    property alias focus_row: table.focus_row
    // Id of the open clear question, 0 when none.
    property int confirm_popup: 0

    signal rename_cue(string track, int id, string label, real key)
    signal set_cue_time_text(string track, int id, string text, real key)
    signal set_cue_beat(string track, int id, string text, real key)
    signal set_cue_beat_sync(string track, int id, bool on, real key)
    signal delete_cue(string track, int id, real key)
    signal edit_cue_script(string track, int id, string label)
    signal clear_cues()
    signal import_cues()
    signal export_cues()

    function close_confirmation() {
        const open = confirm_popup;
        confirm_popup = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    // Clear asks first; a question still open is replaced, so there is never more than one.
    function open_confirmation() {
        close_confirmation();
        const at = content_area.mapToItem(null, content_area.width / 2 - 100, content_area.height / 2 - 50);
        confirm_popup = WindowGlobals.popups.open(confirm_component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }

    // A hidden window asks nothing.
    onVisibleChanged: {
        if (!visible)
            close_confirmation();
    }

    ListModel {
        id: empty_rows
    }

    Connections {
        target: WindowGlobals.popups
        // A press outside closes the question without the window's help; forget its id then.
        function onClosed(id) {
            if (id === root.confirm_popup)
                root.confirm_popup = 0;
        }
    }

    Component {
        id: confirm_component

        ConfirmDialog {
            objectName: "CueListConfirmDialog"
            onAccepted: root.clear_cues() // qmllint disable unqualified
            onFinished: root.close_confirmation() // qmllint disable unqualified
        }
    }

    FocusScope {
        objectName: "content_scope"
        x: 0
        y: 10
        width: root.width
        height: Math.max(0, root.height - 10)
        focus: true

        // Escape only hides: the close request, which saves the cue list, is the window manager's.
        Shortcut {
            objectName: "escape_shortcut"
            sequence: "Escape"
            enabled: true
            context: Qt.WindowShortcut
            onActivated: root.hide()
        }

        BoxColumn {
            id: content_area
            objectName: "content_area"
            anchors.fill: parent
            spacing: 0

            BoxRow {
                id: toolbar_row
                objectName: "toolbar_row"
                left_padding: 5
                right_padding: 5
                top_padding: 0
                bottom_padding: 5
                spacing: 0

                // The gaps are shares of the whole row, padding included; a percent cell counts the
                // row without its padding.
                readonly property real inner_share: width > 10 ? width / (width - 10) : 0

                StyledButton {
                    objectName: "clear_button"
                    text: "Clear"
                    Box.min_width: Math.ceil(implicitWidth)
                    Box.preferred_width: Math.ceil(implicitWidth)
                    Box.min_height: 30
                    // The buttons share what the gaps leave.
                    Box.stretch: 1
                    onClicked: root.open_confirmation()
                }

                Item {
                    objectName: "wide_gap"
                    Box.min_width: 0
                    Box.percent: 70 * toolbar_row.inner_share
                    Box.stretch: 1
                }

                StyledButton {
                    objectName: "import_button"
                    text: "Import"
                    Box.min_width: Math.ceil(implicitWidth)
                    Box.preferred_width: Math.ceil(implicitWidth)
                    Box.min_height: 30
                    Box.stretch: 1
                    onClicked: root.import_cues()
                }

                Item {
                    objectName: "narrow_gap"
                    Box.min_width: 0
                    Box.percent: 1 * toolbar_row.inner_share
                    Box.stretch: 1
                }

                StyledButton {
                    objectName: "export_button"
                    text: "Export"
                    Box.min_width: Math.ceil(implicitWidth)
                    Box.preferred_width: Math.ceil(implicitWidth)
                    Box.min_height: 30
                    Box.stretch: 1
                    onClicked: root.export_cues()
                }
            }

            CueTableView {
                id: table
                objectName: "CueTableView"
                rows: root.cue_table_rows
                Box.min_width: 0
                Box.preferred_width: 0
                Box.min_height: 0
                Box.preferred_height: 0
                Box.stretch: 1

                onLabel_edited: (track, id, text, key) => root.rename_cue(track, id, text, key)
                onTime_edited: (track, id, text, key) => root.set_cue_time_text(track, id, text, key)
                onBeat_edited: (track, id, text, key) => root.set_cue_beat(track, id, text, key)
                onBeat_sync_toggled: (track, id, state, key) => root.set_cue_beat_sync(track, id, state, key)
                onDelete_clicked: (track, id, key) => root.delete_cue(track, id, key)
                onScript_clicked: (track, id, label) => root.edit_cue_script(track, id, label)
            }
        }
    }

    BusyIndicator {
        objectName: "file_work_busy"
        anchors.centerIn: parent
        running: root.busy
        visible: running
        // Heard only while it turns.
        Accessible.ignored: !running
    }
}
