// SettingsWindow: the whole configuration in nine pages beside a tab column, with Apply. The program
// writes the properties below and the form in the context property `settings_form`; the pages' actions
// go to the window's backend; see SettingsWindow in src/windows/settings/settings_window.hpp for the
// whole contract.
import QtQuick
import Quillmarsh.Settings
import Quillmarsh.Ui

AppWindow {
    id: window
    objectName: "SettingsWindow"

    // Written by the program when it opens the window; the panel follows them.
    property string app_version
    property var audio_devices: []
    property var buffer_sizes: []
    property var sample_rates: []
    property var midi_devices: []
    property var midi_output_devices: []
    property var interface_labels: []
    property var interface_addresses: []
    property int audio_channel_count: 0
    property string room_code
    property alias current_tab: tabs.current_tab
    readonly property alias tabs: tabs

    title: "Settings"
    width: 700
    height: 600
    minimumWidth: 600
    minimumHeight: 400

    function write_scale(with_height) {
        WindowGlobals.ui_scale.scale = SettingsText.window_scale(width, height);
        if (with_height)
            WindowGlobals.ui_scale.height = height;
    }

    onHeightChanged: write_scale(true)
    onWidthChanged: write_scale(false)
    Component.onCompleted: {
        WindowGlobals.style_palette.dark = true;
        write_scale(true);
    }

    BoxColumn {
        objectName: "window_layout"
        anchors.fill: parent
        padding: 8
        spacing: 8

        SettingsTabs {
            id: tabs
            Box.stretch: 1
            app_version: window.app_version
            audio_devices: window.audio_devices
            buffer_sizes: window.buffer_sizes
            sample_rates: window.sample_rates
            midi_devices: window.midi_devices
            midi_output_devices: window.midi_output_devices
            interface_labels: window.interface_labels
            interface_addresses: window.interface_addresses
            audio_channel_count: window.audio_channel_count
            room_code: window.room_code
            onAudio_device_selected: name => SettingsWindowGlobals.backend.audio_device_selected(name)
        }
    }
}
