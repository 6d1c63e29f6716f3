// MainWindow: the program's chief window; its state lives on MainWindowContent, its actions go to the
// main window's backend object.
import QtQuick
import Quillmarsh.Main
import Quillmarsh.MainWindow
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "MainWindow"

    required property MainWindowBackend backend
    property bool float_on_top: false
    property alias stacked_layout: content.stacked_layout
    readonly property alias more_than_four_decks: content.more_than_four_decks
    readonly property alias wide_stacked: content.wide_stacked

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
        onExport_project: window.backend.export_project()
        onImport_project: window.backend.import_project()
        onStacked_layout_changed: stacked => window.backend.stacked_layout_changed(stacked)
        onToggle_actions: window.backend.toggle_actions()
        onToggle_chat: window.backend.toggle_chat()
        onToggle_control: window.backend.toggle_control()
        onOpen_cue_editor: window.backend.open_cue_editor()
        onToggle_cue_list: window.backend.toggle_cue_list()
        onToggle_cue_display: window.backend.toggle_cue_display()
        onToggle_feedback: window.backend.toggle_feedback()
        onToggle_midi_mapping: window.backend.toggle_midi_mapping()
        onToggle_monitor: window.backend.toggle_monitor()
        onEdit_global_script: window.backend.edit_global_script()
        onToggle_setlist: window.backend.toggle_setlist()
        onOpen_settings: window.backend.open_settings()
        onToggle_timecode_b: window.backend.toggle_timecode_b()
        onToggle_timecode_overlay: window.backend.toggle_timecode_overlay()
        onSet_on_air: on => window.backend.set_on_air(on)
        onMixer_filter_changed: (live_deck, address) => window.backend.mixer_filter_changed(live_deck, address)
        onMixer_deck_changed: (live_deck, index) => window.backend.mixer_deck_changed(live_deck, index)
        onProject_name_changed: text => window.backend.project_name_changed(text)
    }
}
