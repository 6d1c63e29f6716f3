// SetlistWindow: the show's running order in the setlist table, with Clear (after a Yes/No question), Add,
// Import and Export above it. The window keeps no entries: the program fills `setlist_rows`, and every
// command and every row's edit leaves as a root signal.
import QtQuick
import QtQuick.Controls
import Quillmarsh.Setlist
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "SetlistWindow"

    title: "Set List"
    width: 600
    height: 400
    minimumWidth: 600
    minimumHeight: 400
    flags: Qt.Window | Qt.WindowStaysOnTopHint

    // True while an import or export of the setlist runs.
    property bool busy: false
    // The setlist rows; the program installs its list model. Empty until then.
    property var setlist_rows: empty_rows
    property alias editing_row: table.editing_row
    property alias list_scroll_y: table.list_scroll_y
    readonly property alias list_visible_height: table.list_visible_height
    property alias filter_row: table.filter_row
    // Ids of the open clear question and Import help, 0 when none.
    property int confirm_popup: 0
    readonly property alias import_help_popup_id: import_help.popup_id

    signal add_entry()
    signal sort_entries()
    signal clear_setlist()
    signal import_setlist()
    signal export_setlist()
    // The rows' requests: the cue list filtered to an entry's track (-1: all cues), a title, a start time,
    // Delete on a row, and a track in the cue editor.
    signal filter_cues_to_entry(int entry)
    signal rename_setlist_entry(int entry, string title)
    signal set_setlist_entry_time(string hours, string minutes, string seconds, int entry, string frames)
    signal remove_entry(int row, string title)
    signal open_in_cue_editor(string title)

    function close_confirmation() {
        const open = confirm_popup;
        confirm_popup = 0;
        if (open !== 0)
            WindowGlobals.popups.close(open);
    }

    // Clear asks first; a question still open is replaced, so there is never more than one.
    function open_confirmation() {
        close_confirmation();
        const at = content.mapToItem(null, content.width / 2 - 100, content.height / 2 - 50);
        confirm_popup = WindowGlobals.popups.open(confirm_component, at.x, at.y,
                                                  PopupService.CloseOnPressOutsideOrEscape, {});
    }

    // Escape closes what is open over the window first; else it hides the window without the save.
    function close_or_hide() {
        if (confirm_popup !== 0 && WindowGlobals.popups.is_open(confirm_popup)) {
            close_confirmation();
        } else if (table.sort_menu_id !== 0 && WindowGlobals.popups.is_open(table.sort_menu_id)) {
            table.close_sort_menu();
        } else if (table.row_menu_id !== 0 && WindowGlobals.popups.is_open(table.row_menu_id)) {
            table.close_row_menu();
        } else {
            root.hide();
        }
    }

    onVisibleChanged: {
        if (!visible) {
            close_confirmation();
            table.close_sort_menu();
            table.close_row_menu();
            import_help.hide_help();
        }
    }

    ListModel {
        id: empty_rows
    }

    Connections {
        target: WindowGlobals.popups
        function onClosed(id) {
            if (id === root.confirm_popup)
                root.confirm_popup = 0;
        }
    }

    Component {
        id: confirm_component

        ConfirmDialog {
            objectName: "SetlistConfirmDialog"
            onAccepted: root.clear_setlist() // qmllint disable unqualified
            onFinished: root.close_confirmation() // qmllint disable unqualified
        }
    }

    FocusScope {
        id: content
        objectName: "content_column"
        x: 0
        y: 10
        width: root.width
        height: Math.max(0, root.height - 10)
        focus: true

        // The area itself takes the focus: given to the column, the focus would stay with the input inside
        // it that had it, and a field clicked away from would not be left.
        MouseArea {
            id: focus_area
            objectName: "focus_area"
            anchors.fill: parent
            onPressed: mouse => {
                focus_area.forceActiveFocus();
                mouse.accepted = false;
            }
        }

        Shortcut {
            objectName: "escape_shortcut"
            sequence: "Escape"
            context: Qt.WindowShortcut
            onActivated: root.close_or_hide()
        }

        Item {
            id: command_row
            objectName: "command_row"
            x: 0
            y: 0
            width: content.width
            height: 35

            // Gaps of 60 %, 1 % and 1 % of the width inside the 5 px paddings; the buttons share what
            // the gaps and their label widths leave.
            readonly property real inner: Math.max(0, width - 10)
            readonly property real label_sum: clear_button.label_width + add_button.label_width
                                              + import_button.label_width + export_button.label_width
            readonly property real share: Math.max(0, (inner - 0.62 * inner - label_sum) / 4)

            StyledButton {
                id: clear_button
                objectName: "clear_button"
                readonly property real label_width: Math.ceil(implicitWidth)
                text: "Clear"
                x: 5
                y: 0
                width: label_width + command_row.share
                height: 30
                onClicked: root.open_confirmation()
            }

            StyledButton {
                id: add_button
                objectName: "add_button"
                readonly property real label_width: Math.ceil(implicitWidth)
                text: "Add"
                x: clear_button.x + clear_button.width + 0.6 * command_row.inner
                y: 0
                width: label_width + command_row.share
                height: 30
                onClicked: root.add_entry()
            }

            StyledButton {
                id: import_button
                objectName: "import_button"
                readonly property real label_width: Math.ceil(implicitWidth)
                text: "Import"
                x: add_button.x + add_button.width + 0.01 * command_row.inner
                y: 0
                width: label_width + command_row.share
                height: 30
                onClicked: root.import_setlist()

                HelpArea {
                    id: import_help
                    objectName: "import_help_area"
                    anchors.fill: parent
                    help_text: "Import a setlist from **CSV**, **ODS** (spreadsheet) or **Traktor NML**."
                    popup_name: "SetlistHelpPopup"
                }
            }

            StyledButton {
                id: export_button
                objectName: "export_button"
                readonly property real label_width: Math.ceil(implicitWidth)
                text: "Export"
                x: import_button.x + import_button.width + 0.01 * command_row.inner
                y: 0
                width: label_width + command_row.share
                height: 30
                onClicked: root.export_setlist()
            }
        }

        SetlistTable {
            id: table
            objectName: "SetlistTable"
            x: 0
            y: command_row.height
            width: content.width
            height: Math.max(0, content.height - command_row.height)
            rows: root.setlist_rows

            onSort_requested: root.sort_entries()
            onRename_requested: (entry, title) => root.rename_setlist_entry(entry, title)
            onTime_change_requested: (h, m, s, entry, f) => root.set_setlist_entry_time(h, m, s, entry, f)
            onFilter_requested: entry => root.filter_cues_to_entry(entry)
            onRemove_requested: (row, title) => root.remove_entry(row, title)
            onOpen_in_cue_editor_requested: title => root.open_in_cue_editor(title)
        }
    }

    BusyIndicator {
        objectName: "file_work_busy"
        anchors.centerIn: parent
        running: root.busy
        visible: running
        Accessible.ignored: !running
    }
}
