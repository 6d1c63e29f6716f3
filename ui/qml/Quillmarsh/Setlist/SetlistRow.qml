// SetlistRow: one setlist entry of the setlist table: the filter cell with its funnel, the title input and
// the four time inputs. It holds no entry: the table binds its texts and turns its signals into requests,
// and the texts a commit sends come back through the table's rows once stored. Its cells exist while the
// row is in sight, holds the keyboard focus or is asked to take it.
import QtQuick
import Quillmarsh.Ui

FocusScope {
    id: row

    property string title: "Cue"
    property string hours: "00"
    property string minutes: "00"
    property string seconds: "00"
    property string frames: "00"
    // The entry the row's record names (what the requests carry) and the row's index in the table.
    property int entry: -1
    property int row_index: 0
    property real row_width: 600
    readonly property real row_height: 40
    // The row whose track filters the cue list: the filter cell's colours and what a click on it means.
    property bool is_filter_row: false
    // Turning true (or being made true) moves the keyboard focus to the title input.
    property bool is_editing_row: false
    property bool in_sight: true
    readonly property bool holds_focus: cells.item !== null && (cells.item as Item).activeFocus

    readonly property string filter_help: "**Click** to filter cues to this track (click again to clear).\n\n**Right-click** for more: open in the cue editor, or delete."

    signal filter_to_this_row(int row_index)
    signal clear_filter_row
    signal title_edited(string title)
    // The four texts, the edited one normalised and the others the row's own.
    signal time_edited(string hours, string minutes, string seconds, string frames)
    // A right press on the filter cell: the table opens the row's menu below it.
    signal menu_requested
    signal editing_row_taken

    function cell_input(name) {
        return cells.item ? cells.item[name] : null;
    }

    function honour_focus_request() {
        const field = cell_input("title_field");
        if (!is_editing_row || !field)
            return;
        field.forceActiveFocus();
        // Told once the binding that asked has settled: the table's answer clears what it reads.
        focus_report.restart();
    }

    width: row_width
    height: row_height

    onIs_editing_rowChanged: honour_focus_request()

    Timer {
        id: focus_report
        interval: 0
        repeat: false
        onTriggered: row.editing_row_taken()
    }

    Rectangle {
        objectName: "row_background"
        x: 0
        y: 0
        width: row.row_width
        height: row.row_height
        color: "#323232"
    }

    // The text cursor of every input, 1 px wide.
    Component {
        id: cursor_component
        Rectangle {
            width: 1
            color: WindowGlobals.style_palette.foreground
        }
    }

    component RowInput: TextInput {
        y: 5
        height: row.row_height - 10 // qmllint disable unqualified
        font.pixelSize: 16
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        readOnly: false
        cursorVisible: activeFocus
        cursorDelegate: cursor_component // qmllint disable unqualified
        color: WindowGlobals.style_palette.foreground
        selectionColor: WindowGlobals.style_palette.highlight
        selectedTextColor: WindowGlobals.style_palette.highlighted_text
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: false
    }

    // A time field: a changed text commits on Enter and when the field is left, empty as "00" and hours
    // above 23 as "23"; the field then shows the stored text again.
    component TimeInput: RowInput {
        id: input
        property int part: 0
        property string stored

        text: stored
        horizontalAlignment: TextInput.AlignHCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }

        function accept() {
            let value = text === "" ? "00" : text;
            if (part === 0 && /^[0-9]+$/.test(value) && Number(value) > 23)
                value = "23";
            if (value !== stored) {
                const parts = [row.hours, row.minutes, row.seconds, row.frames]; // qmllint disable unqualified
                parts[part] = value;
                row.time_edited(parts[0], parts[1], parts[2], parts[3]); // qmllint disable unqualified
            }
            text = Qt.binding(() => input.stored);
        }

        Keys.onReturnPressed: accept()
        Keys.onEnterPressed: accept()
        onActiveFocusChanged: {
            if (activeFocus)
                selectAll();
            else
                accept();
        }
    }

    Loader {
        id: cells
        objectName: "cells"
        x: 0
        y: 0
        width: row.row_width
        height: row.row_height
        active: row.in_sight || row.is_editing_row || row.holds_focus
        onLoaded: row.honour_focus_request()
        sourceComponent: FocusScope {
            readonly property Item title_field: title_input

            width: row.row_width // qmllint disable unqualified
            height: row.row_height // qmllint disable unqualified

            Rectangle {
                id: filter_cell
                objectName: "filter_cell"
                x: 0
                y: 0
                width: row.row_width * 0.05 // qmllint disable unqualified
                height: row.row_height // qmllint disable unqualified
                color: row.is_filter_row ? "#c88c32" : "#464646" // qmllint disable unqualified
                clip: true

                MouseArea {
                    objectName: "filter_touch"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: mouse => {
                        if (mouse.button === Qt.RightButton)
                            row.menu_requested(); // qmllint disable unqualified
                    }
                    onClicked: mouse => {
                        if (mouse.button !== Qt.LeftButton)
                            return;
                        if (row.is_filter_row) // qmllint disable unqualified
                            row.clear_filter_row(); // qmllint disable unqualified
                        else
                            row.filter_to_this_row(row.row_index); // qmllint disable unqualified
                    }

                    TintedImage {
                        objectName: "filter_icon"
                        x: (filter_cell.width - width) / 2
                        y: (filter_cell.height - height) / 2
                        width: row.row_height * 0.6 // qmllint disable unqualified
                        height: row.row_height * 0.6 // qmllint disable unqualified
                        source: Qt.resolvedUrl("icons/funnel.svg")
                        color: row.is_filter_row ? "#323232" : "#c8c8c8" // qmllint disable unqualified
                        fit: true
                    }

                    HelpArea {
                        objectName: "filter_help_area"
                        anchors.fill: parent
                        help_text: row.filter_help // qmllint disable unqualified
                        popup_name: "SetlistTableHelpPopupA"
                    }
                }
            }

            Item {
                objectName: "title_cell"
                x: row.row_width * 0.05 // qmllint disable unqualified
                y: 0
                width: row.row_width * 0.5 // qmllint disable unqualified
                height: row.row_height // qmllint disable unqualified
                clip: true

                // Enter sends the text as it is (empty too); leaving sends it only when it is not empty
                // and differs from the stored title, else the typed text stays unsent.
                RowInput {
                    id: title_input
                    objectName: "title_input"
                    x: 5
                    width: row.row_width * 0.5 // qmllint disable unqualified
                    text: row.title // qmllint disable unqualified
                    horizontalAlignment: TextInput.AlignLeft
                    Keys.onReturnPressed: row.title_edited(text) // qmllint disable unqualified
                    Keys.onEnterPressed: row.title_edited(text) // qmllint disable unqualified
                    onActiveFocusChanged: {
                        if (activeFocus)
                            selectAll();
                        else if (text !== "" && text !== row.title) // qmllint disable unqualified
                            row.title_edited(text); // qmllint disable unqualified
                    }
                }

                HelpArea {
                    objectName: "title_help_area"
                    anchors.fill: parent
                    help_text: row.title // qmllint disable unqualified
                    plain_text: true
                    popup_name: "SetlistTableHelpPopupB"
                }
            }

            Repeater {
                model: 4
                delegate: Item {
                    id: time_cell
                    required property int index
                    objectName: ["hours_cell", "minutes_cell", "seconds_cell", "frames_cell"][index]
                    x: row.row_width * (0.6 + 0.1 * index) // qmllint disable unqualified
                    y: 0
                    width: row.row_width * 0.1 // qmllint disable unqualified
                    height: row.row_height // qmllint disable unqualified
                    clip: true

                    Rectangle {
                        objectName: "row_separator"
                        x: 0
                        y: 0
                        width: 2
                        height: parent.height
                        color: "#646464"
                    }

                    TimeInput {
                        objectName: ["hours_input", "minutes_input", "seconds_input", "frames_input"][time_cell.index]
                        x: 0
                        width: parent.width
                        part: time_cell.index
                        stored: [row.hours, row.minutes, row.seconds, row.frames][time_cell.index] // qmllint disable unqualified
                    }
                }
            }

            Rectangle {
                objectName: "row_line"
                x: 0
                y: row.row_height - 1 // qmllint disable unqualified
                width: row.row_width // qmllint disable unqualified
                height: 1
                color: "#646464"
            }
        }
    }
}
