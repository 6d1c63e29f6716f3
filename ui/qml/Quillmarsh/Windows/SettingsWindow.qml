// SettingsWindow: the settings window's stand-in until its pages are built. The program writes the
// properties below and the form in the context property `settings_form`; see SettingsWindow in
// src/windows/program_windows.hpp for the whole contract.
import QtQuick
import Quillmarsh.Ui

AppWindow {
    id: root

    property string app_version
    property string room_code
    property var interface_labels: []
    property var interface_addresses: []
    property var audio_devices: []
    property var sample_rates: []
    property var buffer_sizes: []
    property var midi_devices: []
    property var midi_output_devices: []
    property int audio_channel_count: 0
    property int current_tab: 0

    signal audio_device_selected(string name)

    title: "Settings"
    width: 700
    height: 600
}
