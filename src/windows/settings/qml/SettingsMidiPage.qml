// SettingsMidiPage: the Midi tab: MIDI on/off, the output and input ports, MIDI clock and MIDI Time Code,
// and a hint where MIDI controls are mapped.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsMidiPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form

    function form_value(name, fallback) {
        const value = page.form[name];
        return value !== undefined ? value : fallback;
    }

    function edit_flag(name) {
        page.tabs.edit_form(name, !page.form_value(name, false));
    }

    // The stored port's name, listed or not; no port stored reads "None".
    function device_text(name) {
        const text = page.form_value(name, "");
        return text !== "" ? text : "None";
    }

    // A row the list does not hold stores the empty text: no device.
    function edit_device(name, list, index) {
        const count = list ? list.length : 0;
        page.tabs.edit_form(name, index >= 0 && index < count ? String(list[index]) : "");
    }

    BoxRow {
        objectName: "midi_row"

        SettingsLabel {
            objectName: "midi_label"
            text: "Enable MIDI"
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "midi_toggle"
            is_on: page.form_value("midi_enabled", false)
            Box.stretch: 1
            clicked: function () {
                page.edit_flag("midi_enabled");
            }
        }
    }

    SettingsLabel {
        objectName: "output_label"
        text: "Midi Output Device"
    }

    OptionSelector {
        objectName: "output_selector"
        options: page.tabs ? page.tabs.midi_output_devices : []
        current_index: page.form_value("midi_output_device_index", -1)
        unlisted_text: page.device_text("midi_output_device")
        background: "#282828"
        onChosen: index => page.edit_device("midi_output_device", page.tabs.midi_output_devices, index)
    }

    SettingsLabel {
        objectName: "input_label"
        text: "Midi Input Device"
    }

    OptionSelector {
        objectName: "input_selector"
        options: page.tabs ? page.tabs.midi_devices : []
        current_index: page.form_value("midi_input_device_index", -1)
        unlisted_text: page.device_text("midi_input_device")
        background: "#282828"
        onChosen: index => page.edit_device("midi_input_device", page.tabs.midi_devices, index)
    }

    // Plain words with one bold span; it holds no link, so nothing in it answers the pointer.
    Text {
        objectName: "mapping_hint"
        text: "Map MIDI controls to deck select, record cue and add-to-setlist in **More → MIDI Mapping**."
        textFormat: Text.MarkdownText
        wrapMode: Text.Wrap
        font.pixelSize: Math.round(12 * WindowGlobals.ui_scale.scale)
        color: "#c8c8c8"
        Box.min_width: 0
        Box.preferred_width: 0
        Box.min_height: Math.ceil(implicitHeight)
        Box.preferred_height: Math.ceil(implicitHeight)
        Accessible.ignored: true
    }

    BoxRow {
        objectName: "clock_row"

        SettingsLabel {
            objectName: "clock_label"
            text: "Enable MIDI Clock"
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "clock_toggle"
            is_on: page.form_value("midi_clock_enabled", false)
            Box.stretch: 1
            clicked: function () {
                page.edit_flag("midi_clock_enabled");
            }
        }
    }

    BoxRow {
        objectName: "timecode_row"

        SettingsLabel {
            objectName: "timecode_label"
            text: "Enable MIDI Timecode"
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "timecode_toggle"
            is_on: page.form_value("midi_timecode_enabled", false)
            Box.stretch: 1
            clicked: function () {
                page.edit_flag("midi_timecode_enabled");
            }
        }
    }
}
