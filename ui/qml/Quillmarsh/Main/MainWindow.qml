// MainWindow: the program's chief window; its state and callbacks live on MainWindowContent.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: window

    property bool float_on_top: false
    property alias stacked_layout: content.stacked_layout
    readonly property alias more_than_four_decks: content.more_than_four_decks
    readonly property alias wide_stacked: content.wide_stacked

    signal export_project()
    signal import_project()
    signal stacked_layout_changed(bool stacked)
    signal toggle_actions()
    signal toggle_chat()
    signal toggle_control()
    signal open_cue_editor()
    signal toggle_cue_list()
    signal toggle_cue_display()
    signal toggle_feedback()
    signal toggle_midi_mapping()
    signal toggle_monitor()
    signal edit_global_script()
    signal toggle_setlist()
    signal open_settings()
    signal toggle_timecode_b()
    signal toggle_timecode_overlay()

    function main_window_select_deck(n) { content.main_window_select_deck(n); }
    function main_window_ui_scale() { return content.main_window_ui_scale(); }

    title: "Quillmarsh Viewer Pro"
    width: 1200
    height: 900
    minimumWidth: content.minimum_width
    minimumHeight: content.minimum_height
    flags: float_on_top ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window

    MainWindowContent {
        id: content
        objectName: "MainWindowContent"
        anchors.fill: parent
        onExport_project: window.export_project()
        onImport_project: window.import_project()
        onStacked_layout_changed: stacked => window.stacked_layout_changed(stacked)
        onToggle_actions: window.toggle_actions()
        onToggle_chat: window.toggle_chat()
        onToggle_control: window.toggle_control()
        onOpen_cue_editor: window.open_cue_editor()
        onToggle_cue_list: window.toggle_cue_list()
        onToggle_cue_display: window.toggle_cue_display()
        onToggle_feedback: window.toggle_feedback()
        onToggle_midi_mapping: window.toggle_midi_mapping()
        onToggle_monitor: window.toggle_monitor()
        onEdit_global_script: window.edit_global_script()
        onToggle_setlist: window.toggle_setlist()
        onOpen_settings: window.open_settings()
        onToggle_timecode_b: window.toggle_timecode_b()
        onToggle_timecode_overlay: window.toggle_timecode_overlay()
    }
}
