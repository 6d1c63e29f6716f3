// MainWindowTopBarButtons: the centred button group of the top bar and the More menu's dispatch.
import QtQuick
import Quillmarsh.Ui

Item {
    id: group

    // True in the compact header: the settings button joins the group as its last cell.
    property bool show_settings: false

    // The More menu, in display order; the identifier, not the row, names the action.
    readonly property var more_entries: [
        { id: 1, label: "Chat", icon: "" },
        { id: 2, label: "Actions", icon: "" },
        { id: 3, label: "Cue Display", icon: "" },
        { id: 9, label: "Timecode B", icon: "" },
        { id: 7, label: "Cue Editor", icon: "" },
        { id: 4, label: "Global Script", icon: "" },
        { id: 8, label: "MIDI Mapping", icon: "" },
        { id: 5, label: "Import Project", icon: "" },
        { id: 6, label: "Export Project", icon: "" },
    ]

    signal export_project()
    signal import_project()
    signal toggle_actions()
    signal toggle_chat()
    signal toggle_control()
    signal open_cue_editor()
    signal toggle_cue_list()
    signal toggle_cue_display()
    signal toggle_midi_mapping()
    signal toggle_monitor()
    signal edit_global_script()
    signal toggle_setlist()
    signal open_settings()
    signal toggle_timecode_b()

    height: 50

    function dispatch_menu_entry(id) {
        switch (id) {
        case 1: group.toggle_chat(); break;
        case 2: group.toggle_actions(); break;
        case 3: group.toggle_cue_display(); break;
        case 4: group.edit_global_script(); break;
        case 5: group.import_project(); break;
        case 6: group.export_project(); break;
        case 7: group.open_cue_editor(); break;
        case 8: group.toggle_midi_mapping(); break;
        case 9: group.toggle_timecode_b(); break;
        default: break;
        }
    }

    BoxRow {
        id: row
        objectName: "top_bar_button_row"
        x: 0
        y: (group.height - 50) / 2
        width: group.width
        height: 50
        spacing: 10

        // Each button keeps at least its label's width; the spare width is shared equally.
        StyledButton {
            objectName: "setlist_button"
            text: "Setlist"
            height: 50
            Box.min_width: implicitWidth
            Box.stretch: 1
            onClicked: group.toggle_setlist()
        }
        StyledButton {
            objectName: "cuelist_button"
            text: "Cuelist"
            height: 50
            Box.min_width: implicitWidth
            Box.stretch: 1
            onClicked: group.toggle_cue_list()
        }
        StyledButton {
            objectName: "monitor_button"
            text: "Monitor"
            height: 50
            Box.min_width: implicitWidth
            Box.stretch: 1
            onClicked: group.toggle_monitor()
        }
        StyledButton {
            objectName: "control_button"
            text: "Control"
            height: 50
            Box.min_width: implicitWidth
            Box.stretch: 1
            onClicked: group.toggle_control()
        }
        MenuButton {
            objectName: "more_button"
            label: "More"
            icon: Qt.resolvedUrl("icons/more.svg")
            border_tint: "#646464"
            height: 50
            menu_entries: group.more_entries
            Box.min_width: implicitWidth
            Box.stretch: 1
            onEntry_chosen: id => group.dispatch_menu_entry(id)
        }
        Loader {
            objectName: "MainWindowPartA"
            active: group.show_settings
            visible: active
            Box.min_width: 50
            Box.preferred_width: 50
            Box.max_width: 50
            Box.min_height: 50
            Box.max_height: 50
            sourceComponent: HeaderIconButton {
                objectName: "compact_settings_button"
                icon: Qt.resolvedUrl("icons/cog.svg")
                onClicked: group.open_settings() // qmllint disable unqualified
            }
        }
    }
}
