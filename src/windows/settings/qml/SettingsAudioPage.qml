// SettingsAudioPage: the Audio tab: LTC on/off and gain, the output device, sample rate and buffer size,
// the metronome's on/off, gain and offset, and the routing matrix of the three sources.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

SettingsPage {
    id: page
    objectName: "SettingsAudioPage"

    readonly property var form: SettingsWindowGlobals.settings_form.form

    // The program's own diagnostic line: under the default category it prints without a prefix.
    LoggingCategory {
        id: diagnostics
        name: "default"
    }

    function form_value(name, fallback) {
        const value = page.form[name];
        return value !== undefined ? value : fallback;
    }

    function row_text(list, index) {
        const count = list ? list.length : 0;
        return index >= 0 && index < count ? String(list[index]) : "";
    }

    // The offset in whole milliseconds, halves away from zero; a value just below zero keeps its sign.
    function offset_text(ms) {
        return (ms < 0 ? "-" : "") + Math.round(Math.abs(ms)) + " ms";
    }

    function edit_flag(name) {
        page.tabs.edit_form(name, !page.form_value(name, false));
    }

    function edit_value(name, value) {
        page.tabs.edit_form(name, value);
    }

    function edit_sample_rate(index) {
        page.tabs.edit_form("sample_rate", row_text(page.tabs.sample_rates, index));
    }

    function edit_buffer_size(index) {
        page.tabs.edit_form("buffer_size", row_text(page.tabs.buffer_sizes, index));
    }

    // The program looks the device up before the form names it: it replaces the rates, the channel
    // count and the rate selector's row first.
    function edit_device(index) {
        const name = row_text(page.tabs.audio_devices, index);
        console.debug(diagnostics, "Audio device changed to " + name);
        page.tabs.audio_device_selected(name);
        page.tabs.edit_form("device_name", name);
    }

    // A text of the default size in the palette's foreground colour, as large as its text.
    component PlainText: Text {
        readonly property real text_width: Math.ceil(implicitWidth)
        readonly property real text_height: Math.ceil(implicitHeight)

        color: WindowGlobals.style_palette.foreground
        wrapMode: Text.NoWrap
        verticalAlignment: Text.AlignTop
        Box.min_width: text_width
        Box.preferred_width: text_width
        Box.min_height: text_height
        Box.preferred_height: text_height
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component PageSlider: ValueSlider {
        Box.min_height: 20
        Box.preferred_height: 20
        Box.min_width: 0
    }

    BoxRow {
        objectName: "ltc_row"

        SettingsLabel {
            objectName: "ltc_label"
            text: "Enable LTC"
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "ltc_toggle"
            is_on: page.form_value("ltc_enabled", false)
            Box.stretch: 1
            clicked: function () {
                page.edit_flag("ltc_enabled");
            }
        }
    }

    PlainText {
        objectName: "ltc_gain_label"
        text: "LTC Gain"
    }

    PageSlider {
        objectName: "ltc_gain_slider"
        minimum: 0
        maximum: 1
        onChanged: value => page.edit_value("timecode_gain", value)
        // A Binding element outlives the slider's own writes, so a refilled form still shows.
        Binding on value {
            value: page.form_value("timecode_gain", 0)
        }
    }

    SettingsLabel {
        objectName: "device_label"
        text: "Audio Device"
    }

    OptionSelector {
        objectName: "device_selector"
        options: page.tabs ? page.tabs.audio_devices : []
        current_index: page.form_value("device_name_index", -1)
        unlisted_text: page.form_value("device_name", "")
        background: "#282828"
        onChosen: index => page.edit_device(index)
    }

    SettingsLabel {
        objectName: "sample_rate_label"
        text: "Sample Rate"
    }

    OptionSelector {
        id: sample_rate_selector
        objectName: "sample_rate_selector"
        options: page.tabs ? page.tabs.sample_rates : []
        current_index: page.form_value("sample_rate_index", -1)
        unlisted_text: page.form_value("sample_rate", "")
        background: "#282828"
        onChosen: index => page.edit_sample_rate(index)
        // A new device's rates: the row is the form's again, which the program points at its rate.
        onOptionsChanged: current_index = Qt.binding(() => page.form_value("sample_rate_index", -1))
    }

    SettingsLabel {
        objectName: "buffer_size_label"
        text: "Buffer Size"
    }

    OptionSelector {
        objectName: "buffer_size_selector"
        options: page.tabs ? page.tabs.buffer_sizes : []
        current_index: page.form_value("buffer_size_index", -1)
        unlisted_text: page.form_value("buffer_size", "")
        background: "#282828"
        onChosen: index => page.edit_buffer_size(index)
    }

    Rectangle {
        objectName: "separator"
        color: "#5a5a5a"
        Box.min_height: 1
        Box.preferred_height: 1
        Box.max_height: 1
        Box.stretch: 1
        Box.min_width: 0
    }

    BoxRow {
        objectName: "metronome_row"

        SettingsLabel {
            objectName: "metronome_label"
            text: "Enable Metronome"
            Box.stretch: 1
        }

        SettingToggle {
            objectName: "metronome_toggle"
            is_on: page.form_value("metronome_enabled", false)
            Box.stretch: 1
            clicked: function () {
                page.edit_flag("metronome_enabled");
            }
        }
    }

    PlainText {
        objectName: "metronome_gain_label"
        text: "Metronome Gain"
    }

    PageSlider {
        objectName: "metronome_gain_slider"
        minimum: 0
        maximum: 1
        onChanged: value => page.edit_value("metronome_gain", value)
        Binding on value {
            value: page.form_value("metronome_gain", 0)
        }
    }

    BoxRow {
        objectName: "offset_row"
        spacing: 10

        PlainText {
            objectName: "offset_label"
            text: "Metronome Offset (ms)"
            verticalAlignment: Text.AlignVCenter
            Box.stretch: 1
        }

        PlainText {
            objectName: "offset_value"
            text: page.offset_text(page.form_value("metronome_offset_ms", 0))
            color: "#96c896"
            verticalAlignment: Text.AlignVCenter
            Box.stretch: 1
        }
    }

    PageSlider {
        objectName: "offset_slider"
        minimum: -200
        maximum: 200
        onChanged: value => page.edit_value("metronome_offset_ms", value)
        Binding on value {
            value: page.form_value("metronome_offset_ms", 0)
        }
    }

    SettingsLabel {
        objectName: "routing_label"
        text: "Routing Matrix"
        verticalAlignment: Text.AlignTop
    }

    RoutingMatrix {
        objectName: "routing_matrix"
        channel_count: page.tabs ? page.tabs.audio_channel_count : 0
        ltc_channel_mask: page.form_value("ltc_channel_mask", 0)
        ltc_b_channel_mask: page.form_value("ltc_b_channel_mask", 0)
        metro_channel_mask: page.form_value("metro_channel_mask", 0)
        write_mask: function (name, value) {
            page.edit_value(name, value);
        }
        Box.min_height: 180
        Box.preferred_height: 180
        Box.max_height: 180
    }
}
