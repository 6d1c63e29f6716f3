// ActionsWindow: the export of the tracks played between two local date-times, Clear History and Clear
// Cache. The window checks nothing: it holds the period as two records the program writes on each show
// and the fields edit, and raises its three signals; both clearings ask "You sure boo?" first.
import QtQuick
import Quillmarsh.ActionsWindow
import Quillmarsh.Ui

AppWindow {
    id: root
    objectName: "ActionsWindow"

    title: "Actions"
    width: 500
    height: 350
    minimumWidth: 200
    minimumHeight: 200
    maximumWidth: 600
    maximumHeight: 520

    // The export period's ends, local wall-clock time; all 0 until the window is first shown.
    property dateTimeRecord export_start
    property dateTimeRecord export_end
    // Ids of the open questions and help, 0 when none.
    property int history_confirm_popup: 0
    property int cache_confirm_popup: 0
    readonly property alias help_popup: cache_help.popup_id
    readonly property string cache_help_text: "Deletes every cached waveform and beatgrid. Tracks will be re-fetched from the source the next time they load."

    signal export_history(var start, var end)
    signal clear_history()
    signal clear_cache()

    // A picked value, field by field in the record's write order; the seconds stay.
    function write_start(day, month, year, hour, minute) {
        root.export_start.year = year;
        root.export_start.month = month;
        root.export_start.day = day;
        root.export_start.hour = hour;
        root.export_start.minute = minute;
    }
    function write_end(day, month, year, hour, minute) {
        root.export_end.year = year;
        root.export_end.month = month;
        root.export_end.day = day;
        root.export_end.hour = hour;
        root.export_end.minute = minute;
    }

    function close_popup(id) {
        if (id !== 0)
            WindowGlobals.popups.close(id);
    }

    // The question centred on the whole window; one still open is closed first.
    function open_confirmation(component, previous) {
        close_popup(previous);
        const at = content.mapToItem(null, root.width * 0.5 - 100 - content.x, root.height * 0.5 - 50 - content.y);
        return WindowGlobals.popups.open(component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }
    function ask_clear_history() {
        history_confirm_popup = open_confirmation(history_confirm_component, history_confirm_popup);
    }
    function ask_clear_cache() {
        cache_confirm_popup = open_confirmation(cache_confirm_component, cache_confirm_popup);
    }

    onVisibleChanged: {
        if (!visible) {
            close_popup(history_confirm_popup);
            close_popup(cache_confirm_popup);
            cache_help.hide_help();
        }
    }

    // The fields show their records at all times: a pick assigns the field's own values, which would
    // end plain bindings, so these write every change of a record again.
    Binding {
        target: start_field
        property: "day"
        value: root.export_start.day
    }
    Binding {
        target: start_field
        property: "month"
        value: root.export_start.month
    }
    Binding {
        target: start_field
        property: "year"
        value: root.export_start.year
    }
    Binding {
        target: start_field
        property: "hour"
        value: root.export_start.hour
    }
    Binding {
        target: start_field
        property: "minute"
        value: root.export_start.minute
    }
    Binding {
        target: end_field
        property: "day"
        value: root.export_end.day
    }
    Binding {
        target: end_field
        property: "month"
        value: root.export_end.month
    }
    Binding {
        target: end_field
        property: "year"
        value: root.export_end.year
    }
    Binding {
        target: end_field
        property: "hour"
        value: root.export_end.hour
    }
    Binding {
        target: end_field
        property: "minute"
        value: root.export_end.minute
    }

    Connections {
        target: WindowGlobals.popups
        // A press outside closes a question without the window's help; forget its id then.
        function onClosed(id) {
            if (id === root.history_confirm_popup)
                root.history_confirm_popup = 0;
            if (id === root.cache_confirm_popup)
                root.cache_confirm_popup = 0;
        }
    }

    Component {
        id: history_confirm_component

        ConfirmDialog {
            objectName: "ActionsConfirmDialogA"
            onAccepted: root.clear_history() // qmllint disable unqualified
            onFinished: root.close_popup(root.history_confirm_popup) // qmllint disable unqualified
        }
    }

    Component {
        id: cache_confirm_component

        ConfirmDialog {
            objectName: "ActionsConfirmDialogB"
            onAccepted: root.clear_cache() // qmllint disable unqualified
            onFinished: root.close_popup(root.cache_confirm_popup) // qmllint disable unqualified
        }
    }

    // The content, inset 8 on every side.
    Item {
        id: content
        objectName: "content"
        x: 8
        y: 8
        width: Math.max(0, root.width - 16)
        height: Math.max(0, root.height - 16)

        BoxColumn {
            id: main_column
            objectName: "main_column"
            anchors.fill: parent
            padding: 20
            spacing: 16
            alignment: BoxLayout.Start

            Text {
                objectName: "history_title"
                text: "Track History"
                font.pixelSize: 16
                color: WindowGlobals.style_palette.text
                horizontalAlignment: Text.AlignLeft
                Accessible.name: text
            }

            Text {
                objectName: "export_title"
                text: "Export"
                font.pixelSize: 13
                color: "#b4b4b4"
                horizontalAlignment: Text.AlignLeft
                Accessible.name: text
            }

            BoxRow {
                objectName: "export_row"
                spacing: 16

                BoxColumn {
                    objectName: "start_column"
                    spacing: 6
                    Box.stretch: 1
                    Box.min_width: 0

                    Text {
                        text: "Start"
                        font.pixelSize: 13
                        color: "#b4b4b4"
                        Accessible.name: text
                    }
                    DateTimePicker {
                        id: start_field
                        objectName: "start_field"
                        Box.min_height: 32
                        Box.preferred_height: 32
                        Box.max_height: 32
                        Accessible.name: text
                        onChanged: (day, month, year, hour, minute) => root.write_start(day, month, year, hour, minute)
                    }
                }

                BoxColumn {
                    objectName: "end_column"
                    spacing: 6
                    Box.stretch: 1
                    Box.min_width: 0

                    Text {
                        text: "End"
                        font.pixelSize: 13
                        color: "#b4b4b4"
                        Accessible.name: text
                    }
                    DateTimePicker {
                        id: end_field
                        objectName: "end_field"
                        Box.min_height: 32
                        Box.preferred_height: 32
                        Box.max_height: 32
                        Accessible.name: text
                        onChanged: (day, month, year, hour, minute) => root.write_end(day, month, year, hour, minute)
                    }
                }

                BoxColumn {
                    objectName: "button_column"
                    spacing: 6
                    cross_alignment: BoxLayout.Start
                    Box.min_width: 110
                    Box.preferred_width: 110
                    Box.max_width: 110

                    Text {
                        text: " "
                        font.pixelSize: 13
                        color: WindowGlobals.style_palette.text
                        Accessible.name: text
                    }
                    StyledButton {
                        objectName: "export_button"
                        text: "Export"
                        Box.min_width: 110
                        Box.preferred_width: 110
                        Box.max_width: 110
                        Box.min_height: 32
                        Box.preferred_height: 32
                        Box.max_height: 32
                        onClicked: root.export_history(root.export_start, root.export_end)
                    }
                }
            }

            StyledButton {
                objectName: "clear_history_button"
                text: "Clear History"
                Box.min_height: 30
                Box.preferred_height: 30
                Box.max_height: 30
                onClicked: root.ask_clear_history()
            }

            Rectangle {
                objectName: "separator_a"
                color: "#5a5a5a"
                Box.min_height: 1
                Box.preferred_height: 1
                Box.max_height: 1
            }

            Text {
                objectName: "cache_title"
                text: "Cache"
                font.pixelSize: 16
                color: WindowGlobals.style_palette.text
                horizontalAlignment: Text.AlignLeft
                Accessible.name: text
            }

            StyledButton {
                id: clear_cache_button
                objectName: "clear_cache_button"
                text: "Clear Cache"
                Box.min_height: 30
                Box.preferred_height: 30
                Box.max_height: 30
                onClicked: root.ask_clear_cache()

                HelpArea {
                    id: cache_help
                    objectName: "cache_help"
                    anchors.fill: parent
                    help_text: root.cache_help_text
                    popup_name: "ActionsHelpPopup"
                }
            }

            Rectangle {
                objectName: "separator_b"
                color: "#5a5a5a"
                Box.min_height: 1
                Box.preferred_height: 1
                Box.max_height: 1
            }
        }
    }
}
