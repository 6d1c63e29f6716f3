// SettingsNdiPage: the NDI tab: the NDI output on or off, its frame rate, the full monitor view or the
// waveform alone, and the seconds of waveform it shows.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsNdiPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form

    function text_of(name) {
        const value = page.form[name];
        return value !== undefined ? value : "";
    }

    function flag_of(name) {
        return page.form[name] === true;
    }

    function edit_setting_ndi_enabled() {
        page.tabs.edit_form("ndi_enabled", !page.flag_of("ndi_enabled"));
    }

    function edit_setting_ndi_frame_rate(text) {
        page.tabs.edit_form("ndi_frame_rate", text);
    }

    function edit_setting_ndi_full_ui() {
        page.tabs.edit_form("ndi_full_ui", !page.flag_of("ndi_full_ui"));
    }

    function edit_setting_ndi_window_seconds(text) {
        page.tabs.edit_form("ndi_window_seconds", text);
    }

    SettingsToggleRow {
        objectName: "ndi_enabled_row"
        text: "Enable NDI"
        is_on: page.flag_of("ndi_enabled")
        clicked: function () {
            page.edit_setting_ndi_enabled();
        }
    }

    SettingsLabel {
        objectName: "ndi_frame_rate_label"
        text: "NDI Frame Rate"
        verticalAlignment: Text.AlignTop
    }

    // Any text: Apply reads it as a number and uses 30 where it is none.
    SettingsLineEdit {
        objectName: "ndi_frame_rate_field"
        value: page.text_of("ndi_frame_rate")
        onEdited: text => page.edit_setting_ndi_frame_rate(text)
    }

    SettingsToggleRow {
        objectName: "ndi_full_ui_row"
        text: "Full Monitor UI"
        is_on: page.flag_of("ndi_full_ui")
        clicked: function () {
            page.edit_setting_ndi_full_ui();
        }
    }

    SettingsLabel {
        objectName: "ndi_window_seconds_label"
        text: "NDI Waveform Window (seconds)"
        verticalAlignment: Text.AlignTop
    }

    SettingsLineEdit {
        objectName: "ndi_window_seconds_field"
        value: page.text_of("ndi_window_seconds")
        validator: DecimalValidator {}
        onEdited: text => page.edit_setting_ndi_window_seconds(text)
    }
}
