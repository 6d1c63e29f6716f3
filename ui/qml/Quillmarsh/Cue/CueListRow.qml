// CueListRow: one editable cue of the cue table: delete "X", label, timecode and beat inputs, beat-sync
// box and script button, with a select button at its left in selection mode. It holds no cue: the table
// binds its properties and turns its signals into edits of the cue. Its cells exist while the row is in
// sight, holds the keyboard focus or is asked to take it, so a long table costs what shows. The row is a
// focus scope: a list that makes it its current row leaves the focus where it is inside.
import QtQuick
import QtQuick.Controls.Basic
import Quillmarsh.Ui

FocusScope {
    id: row

    // The row's background.
    property color color: "#323232"

    property string label: "Cue"
    property string time_text: "00:00:00:00"
    property string beat_text: "1.0"
    property bool beat_sync: false
    // Selection mode: a select button of row_height x row_height at the left shifts every column right.
    property bool selectable: false
    property bool selected: false
    // Turning true (or being made true) moves the keyboard focus to the label input.
    property bool focus_label: false
    property real row_width: 0
    property real row_height: 0
    // Whether the table shows the row; the table says false for rows scrolled well out of its list.
    property bool in_sight: true

    readonly property real left_inset: selectable ? row_height : 0
    readonly property real content_width: row_width - left_inset
    // Moves the focus on from the row by Tab (true) or Backtab (false), as the table decides; true when
    // it moved. Unset: the window's own Tab order.
    property var tab_out: null
    // True while the keyboard focus is in one of the cells; it turns false only after the focus change
    // has settled, as it drops the cells that just lost the focus.
    property bool holds_focus: false

    // An input commits its text on Return or Enter and when it loses the keyboard focus, also unchanged
    // or empty; the handlers decide what changed.
    signal label_edited(string text)
    signal time_edited(string text)
    signal beat_edited(string text)
    signal beat_sync_toggled(bool state)
    signal delete_clicked
    signal script_clicked
    signal select_clicked
    signal label_focus_taken

    // Replace what an input shows, keeping it tied to its property for the next model change.
    function set_label_text(text) { replace_text("label_field", text); }
    function set_timecode_text(text) { replace_text("time_field", text); }
    function set_beat_text(text) { replace_text("beat_field", text); }

    // Gives the beat-sync box the focus as Tab does; false while the cells are not made.
    function focus_beat_sync() {
        const box = cell_input("beat_sync_field");
        if (box)
            box.forceActiveFocus(Qt.TabFocusReason);
        return box !== null;
    }

    // An input of the cells, null while they are not made.
    function cell_input(name) {
        return cells.item ? cells.item[name] : null;
    }

    function replace_text(name, text) {
        const field = cell_input(name);
        if (field) {
            field.clear();
            field.insert(0, text);
        }
    }

    // Gives the label input the focus when asked and the cells exist (they are made for the request).
    // The report follows once the binding that asked has settled: the table's answer clears the value
    // that binding reads.
    function honour_focus_request() {
        const field = cell_input("label_field");
        if (!focus_label || !field)
            return;
        field.forceActiveFocus();
        focus_report.restart();
    }

    function settle_focus() {
        holds_focus = cells.item !== null && (cells.item as Item).activeFocus;
    }

    width: row_width
    height: row_height
    visible: cells.active

    onFocus_labelChanged: honour_focus_request()
    Component.onCompleted: honour_focus_request()

    component Cell: Item {
        y: 0
        height: row.row_height // qmllint disable unqualified
        clip: true
    }

    component Separator: Rectangle {
        y: 0
        width: 2
        height: row.row_height // qmllint disable unqualified
        color: "#646464"
    }

    component CueInput: TextInput {
        id: input

        signal committed(string text)

        y: 5
        height: row.row_height - 10 // qmllint disable unqualified
        font.pixelSize: 16
        verticalAlignment: TextInput.AlignVCenter
        clip: false
        readOnly: false
        selectByMouse: true
        cursorVisible: activeFocus
        color: WindowGlobals.style_palette.foreground
        selectionColor: WindowGlobals.style_palette.highlight
        selectedTextColor: WindowGlobals.style_palette.highlighted_text
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: false

        // Return keeps the focus in the input; leaving it commits once more.
        Keys.onReturnPressed: event => {
            event.accepted = true;
            input.committed(input.text);
        }
        Keys.onEnterPressed: event => {
            event.accepted = true;
            input.committed(input.text);
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                input.committed(input.text);
        }
    }

    Rectangle {
        objectName: "row_background"
        x: 0
        y: 0
        width: row.row_width
        height: row.row_height
        color: row.color
    }

    Loader {
        id: cells
        objectName: "cells"
        x: 0
        y: 0
        width: row.row_width
        height: row.row_height
        active: row.in_sight || row.focus_label || row.holds_focus
        onLoaded: row.honour_focus_request()
        sourceComponent: FocusScope {
            // The inputs, for the row's functions.
            readonly property Item label_field: label_input
            readonly property Item time_field: time_input
            readonly property Item beat_field: beat_input
            readonly property Item beat_sync_field: beat_sync_box

            x: 0
            y: 0
            width: row.row_width // qmllint disable unqualified
            height: row.row_height // qmllint disable unqualified

            // Tab goes from an input to the row's check box (the inputs are not in the Tab order) and
            // from the box to the next row's; Backtab to the previous row's. The table finds that row,
            // made or not, in the rows' order.
            Keys.onTabPressed: event => {
                beat_sync_box.forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            Keys.onBacktabPressed: event => {
                event.accepted = row.tab_out !== null && row.tab_out(false); // qmllint disable unqualified
            }

            Loader {
                objectName: "CueRowPartC"
                active: row.selectable // qmllint disable unqualified
                sourceComponent: Rectangle {
                    objectName: "select_button"
                    x: 0
                    y: 0
                    width: row.left_inset // qmllint disable unqualified
                    height: row.row_height // qmllint disable unqualified
                    color: row.selected ? "#c88c32" : select_touch.containsMouse ? "#5a5a5a" : "#464646" // qmllint disable unqualified

                    MouseArea {
                        id: select_touch
                        objectName: "select_touch"
                        x: 0
                        y: 0
                        width: parent.width
                        height: parent.height
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.select_clicked() // qmllint disable unqualified
                    }
                }
            }

            Rectangle {
                id: delete_cell
                objectName: "delete_button"
                x: row.left_inset // qmllint disable unqualified
                y: 0
                width: row.content_width * 0.05 // qmllint disable unqualified
                height: row.row_height // qmllint disable unqualified
                color: "#464646"
                clip: true

                MouseArea {
                    objectName: "delete_touch"
                    x: 0
                    y: 0
                    width: delete_cell.width
                    height: delete_cell.height
                    onClicked: row.delete_clicked() // qmllint disable unqualified

                    Text {
                        objectName: "delete_text"
                        x: (delete_cell.width - width) / 2
                        y: (row.row_height - height) / 2 // qmllint disable unqualified
                        text: "X"
                        color: WindowGlobals.style_palette.foreground
                        Accessible.name: "X"
                    }
                }
            }

            Cell {
                objectName: "label_cell"
                x: row.left_inset + row.content_width * 0.05 // qmllint disable unqualified
                width: row.content_width * 0.30 // qmllint disable unqualified

                CueInput {
                    id: label_input
                    objectName: "label_input"
                    x: 5
                    width: row.content_width * 0.30 // qmllint disable unqualified
                    text: row.label // qmllint disable unqualified
                    horizontalAlignment: TextInput.AlignLeft
                    onCommitted: text => row.label_edited(text) // qmllint disable unqualified
                }
            }

            Separator { objectName: "separator_1"; x: row.left_inset + row.content_width * 0.35 } // qmllint disable unqualified
            Cell {
                objectName: "timecode_cell"
                x: row.left_inset + row.content_width * 0.35 // qmllint disable unqualified
                width: row.content_width * 0.25 // qmllint disable unqualified

                CueInput {
                    id: time_input
                    objectName: "time_input"
                    x: 0
                    width: row.content_width * 0.25 // qmllint disable unqualified
                    text: row.time_text // qmllint disable unqualified
                    horizontalAlignment: TextInput.AlignHCenter
                    onCommitted: text => row.time_edited(text) // qmllint disable unqualified
                }
            }

            Separator { objectName: "separator_2"; x: row.left_inset + row.content_width * 0.60 } // qmllint disable unqualified
            Cell {
                objectName: "beat_cell"
                x: row.left_inset + row.content_width * 0.60 // qmllint disable unqualified
                width: row.content_width * 0.18 // qmllint disable unqualified

                CueInput {
                    id: beat_input
                    objectName: "beat_input"
                    x: 0
                    width: row.content_width * 0.18 // qmllint disable unqualified
                    text: row.beat_text // qmllint disable unqualified
                    horizontalAlignment: TextInput.AlignHCenter
                    onCommitted: text => row.beat_edited(text) // qmllint disable unqualified
                }
            }

            Separator { objectName: "separator_3"; x: row.left_inset + row.content_width * 0.78 } // qmllint disable unqualified
            Cell {
                id: beat_sync_cell
                objectName: "beat_sync_cell"
                x: row.left_inset + row.content_width * 0.78 // qmllint disable unqualified
                width: row.content_width * 0.12 // qmllint disable unqualified

                // The toolkit's check box; Return toggles it as Space does.
                CheckBox {
                    id: beat_sync_box
                    objectName: "beat_sync_box"
                    x: 5 + (beat_sync_cell.width - 10 - width) / 2
                    y: 5
                    width: implicitWidth
                    height: row.row_height - 10 // qmllint disable unqualified
                    text: ""
                    checked: row.beat_sync // qmllint disable unqualified
                    onToggled: row.beat_sync_toggled(checked) // qmllint disable unqualified
                    // The box takes Tab itself before its row would; see above.
                    Keys.onTabPressed: event => {
                        event.accepted = row.tab_out !== null && row.tab_out(true); // qmllint disable unqualified
                    }
                    Keys.onBacktabPressed: event => {
                        event.accepted = row.tab_out !== null && row.tab_out(false); // qmllint disable unqualified
                    }
                    Keys.onReturnPressed: event => {
                        event.accepted = true;
                        beat_sync_box.toggle();
                        beat_sync_box.toggled();
                    }
                    Keys.onEnterPressed: event => {
                        event.accepted = true;
                        beat_sync_box.toggle();
                        beat_sync_box.toggled();
                    }
                }
            }

            Separator { objectName: "separator_4"; x: row.left_inset + row.content_width * 0.90 } // qmllint disable unqualified
            Cell {
                id: script_cell
                objectName: "script_cell"
                x: row.left_inset + row.content_width * 0.90 // qmllint disable unqualified
                width: row.content_width * 0.10 // qmllint disable unqualified

                MouseArea {
                    objectName: "script_button"
                    x: (script_cell.width - 24) / 2
                    y: (row.row_height - 24) / 2 // qmllint disable unqualified
                    width: 24
                    height: 24
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.script_clicked() // qmllint disable unqualified

                    TintedImage {
                        objectName: "edit_icon"
                        x: 0
                        y: 0
                        width: 24
                        height: 24
                        source: Qt.resolvedUrl("icons/edit.svg")
                        color: "#c8c8c8"
                        fit: false
                    }
                }
            }

            Rectangle {
                objectName: "bottom_line"
                x: 0
                y: row.row_height - 1 // qmllint disable unqualified
                width: row.row_width // qmllint disable unqualified
                height: 1
                color: "#646464"
            }
        }
    }

    Connections {
        target: cells.item
        function onActiveFocusChanged() {
            if ((cells.item as Item).activeFocus)
                row.holds_focus = true;
            else
                focus_settle.restart();
        }
    }

    // What waits for the change that set it off to settle (see above): the report of a taken focus and
    // the drop of cells that lost it.
    Timer {
        id: focus_report
        interval: 0
        repeat: false
        onTriggered: row.label_focus_taken()
    }
    Timer {
        id: focus_settle
        interval: 0
        repeat: false
        onTriggered: row.settle_focus()
    }
}
