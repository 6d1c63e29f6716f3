// SetlistRow: one setlist entry of the setlist table: the filter cell, the title input and the four time
// inputs. It holds no entry: the table binds its texts and turns its signals into requests. Its cells
// exist while the row is in sight, holds the keyboard focus or is asked to take it.
import QtQuick
import Quillmarsh.Ui

FocusScope {
    id: row

    property string title
    property string hours: "00"
    property string minutes: "00"
    property string seconds: "00"
    property string frames: "00"
    property int entry: -1
    property real row_width: 0
    readonly property real row_height: 40
    property bool selected: false
    // Turning true (or being made true) moves the keyboard focus to the title input.
    property bool focus_title: false
    property bool in_sight: true
    readonly property bool holds_focus: cells.item !== null && (cells.item as Item).activeFocus

    signal title_committed(string text, bool accepted)
    // The four texts, the edited one normalised.
    signal time_committed(string hours, string minutes, string seconds, string frames)
    signal filter_clicked
    signal title_focus_taken

    function cell_input(name) {
        return cells.item ? cells.item[name] : null;
    }

    function honour_focus_request() {
        const field = cell_input("title_field");
        if (!focus_title || !field)
            return;
        field.forceActiveFocus();
        // Told once the binding that asked has settled: the table's answer clears what it reads.
        focus_report.restart();
    }

    width: row_width
    height: row_height

    onFocus_titleChanged: honour_focus_request()

    Timer {
        id: focus_report
        interval: 0
        repeat: false
        onTriggered: row.title_focus_taken()
    }

    Rectangle {
        objectName: "row_background"
        x: 0
        y: 0
        width: row.row_width
        height: row.row_height
        color: "#323232"

        Rectangle {
            objectName: "row_line"
            x: 0
            y: row.row_height - 1
            width: row.row_width
            height: 1
            color: "#646464"
        }
    }

    // The text cursor of every input, 1 px wide.
    Component {
        id: cursor_component
        Rectangle {
            width: 1
            color: WindowGlobals.style_palette.foreground
        }
    }

    component TimeInput: TextInput {
        id: input
        property int part: 0

        y: 5
        height: 30
        font.pixelSize: 16
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        selectByMouse: true
        cursorVisible: activeFocus
        cursorDelegate: cursor_component // qmllint disable unqualified
        color: WindowGlobals.style_palette.foreground
        selectionColor: WindowGlobals.style_palette.highlight
        selectedTextColor: WindowGlobals.style_palette.highlighted_text
        Accessible.role: Accessible.EditableText

        function accept() {
            let value = text === "" ? "00" : text;
            if (part === 0 && /^[0-9]+$/.test(value) && Number(value) > 23)
                value = "23";
            if (value !== text)
                text = value;
            const parts = [row.hours, row.minutes, row.seconds, row.frames]; // qmllint disable unqualified
            parts[part] = value;
            row.time_committed(parts[0], parts[1], parts[2], parts[3]); // qmllint disable unqualified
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
        active: row.in_sight || row.focus_title || row.holds_focus
        onLoaded: row.honour_focus_request()
        sourceComponent: FocusScope {
            readonly property Item title_field: title_input

            width: row.row_width // qmllint disable unqualified
            height: row.row_height // qmllint disable unqualified

            Rectangle {
                objectName: "filter_cell"
                x: 0
                y: 0
                width: row.row_width * 0.05 // qmllint disable unqualified
                height: row.row_height // qmllint disable unqualified
                color: row.selected ? "#c88c32" : "#464646" // qmllint disable unqualified
                clip: true

                MouseArea {
                    objectName: "filter_touch"
                    anchors.fill: parent
                    onClicked: row.filter_clicked() // qmllint disable unqualified
                }
            }

            Item {
                objectName: "title_cell"
                x: row.row_width * 0.05 // qmllint disable unqualified
                y: 0
                width: row.row_width * 0.5 // qmllint disable unqualified
                height: row.row_height // qmllint disable unqualified
                clip: true

                TextInput {
                    id: title_input
                    objectName: "title_input"
                    x: 5
                    y: 5
                    width: parent.width - 10
                    height: 30
                    text: row.title // qmllint disable unqualified
                    font.pixelSize: 16
                    verticalAlignment: TextInput.AlignVCenter
                    selectByMouse: true
                    cursorVisible: activeFocus
                    cursorDelegate: cursor_component // qmllint disable unqualified
                    color: WindowGlobals.style_palette.foreground
                    selectionColor: WindowGlobals.style_palette.highlight
                    selectedTextColor: WindowGlobals.style_palette.highlighted_text
                    Accessible.role: Accessible.EditableText
                    Keys.onReturnPressed: row.title_committed(text, true) // qmllint disable unqualified
                    Keys.onEnterPressed: row.title_committed(text, true) // qmllint disable unqualified
                    onActiveFocusChanged: {
                        if (!activeFocus && text !== "" && text !== row.title) // qmllint disable unqualified
                            row.title_committed(text, false); // qmllint disable unqualified
                    }
                }
            }

            Repeater {
                model: 4
                delegate: Item {
                    id: time_cell
                    required property int index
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
                        text: [row.hours, row.minutes, row.seconds, row.frames][time_cell.index] // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
