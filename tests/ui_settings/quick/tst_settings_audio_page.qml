// The Audio page: its seventeen cells and their layout, fonts and colours, what each control shows from
// the form and writes into it, what Apply makes of the texts, the device pick, and scrolling.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsAudioPage"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: tabs_component
        SettingsTabs {
            current_tab: 1
            audio_devices: ["Two (Alsa)", "Eight (Alsa)"]
            sample_rates: ["44100", "48000"]
            buffer_sizes: ["128", "256", "512", "1024", "2048"]
            audio_channel_count: 2
            // As the settings window passes it on.
            onAudio_device_selected: name => SettingsWindowGlobals.backend.audio_device_selected(name)
        }
    }

    readonly property var cell_names: [
        "ltc_row", "ltc_gain_label", "ltc_gain_slider", "device_label", "device_selector", "sample_rate_label",
        "sample_rate_selector", "buffer_size_label", "buffer_size_selector", "separator", "metronome_row",
        "metronome_gain_label", "metronome_gain_slider", "offset_row", "offset_slider", "routing_label",
        "routing_matrix"]
    readonly property var scaled_labels: ["ltc_label", "device_label", "sample_rate_label", "buffer_size_label",
                                          "metronome_label", "routing_label"]
    readonly property var default_texts: ["ltc_gain_label", "metronome_gain_label", "offset_label", "offset_value"]

    // The program's answer to a device pick, as on_audio_device_selected gives it: the device's rates,
    // its channel count, and the rate selector's row of the form's rate in the new list.
    property var tabs_answering: null
    property var device_answer: null
    property var form_when_raised: null

    Connections {
        target: recorder // qmllint disable unqualified
        function onRecorded() {
            const calls = recorder.calls; // qmllint disable unqualified
            if (calls[calls.length - 1] !== "audio_device_selected")
                return;
            test_case.form_when_raised = SettingsWindowGlobals.settings_form.form;
            const answer = test_case.device_answer;
            if (!answer || !test_case.tabs_answering)
                return;
            test_case.tabs_answering.sample_rates = answer.rates;
            test_case.tabs_answering.audio_channel_count = answer.channels;
            const form = SettingsWindowGlobals.settings_form.form;
            form.sample_rate_index = answer.rates.indexOf(form.sample_rate);
            SettingsWindowGlobals.settings_form.form = form;
        }
    }

    function init() {
        fixture.reset_form(); // qmllint disable unqualified
        T.fill(SettingsWindowGlobals.settings_form, {
                   ltc_enabled: true, timecode_gain: 0.5, device_name: "Two (Alsa)", device_name_index: 0,
                   sample_rate: "44100", sample_rate_index: 0, buffer_size: "512", buffer_size_index: 2,
                   metronome_enabled: true, metronome_gain: 0.25, metronome_offset_ms: 0,
                   ltc_channel_mask: 1, ltc_b_channel_mask: 0, metro_channel_mask: 2 });
        recorder.clear(); // qmllint disable unqualified
        tabs_answering = null;
        device_answer = null;
        form_when_raised = null;
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.style_palette.dark = true;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.style_palette.dark = true;
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function make(w, h) {
        const tabs = createTemporaryObject(tabs_component, test_case, { width: w, height: h });
        verify(tabs);
        waitForRendering(tabs);
        tabs.current_page.content_column.force_layout();
        return tabs;
    }

    function part(tabs, name) {
        return T.find(tabs.current_page, name);
    }

    function form(name) {
        return T.field(SettingsWindowGlobals.settings_form, name);
    }

    function test_cells_stack_top_down() {
        // A page 700 wide: content 700, every cell 680 wide at x 10, 10 apart from y 10.
        const tabs = make(1000, 900);
        const column = tabs.current_page.content_column;
        compare(column.width, 700);
        let y = 10;
        for (const name of cell_names) {
            const item = part(tabs, name);
            verify(item, name);
            compare(item.x, 10, name);
            compare(item.width, 680, name);
            compare(item.y, y, name);
            y += item.height + 10;
        }
        for (const name of ["ltc_gain_slider", "metronome_gain_slider", "offset_slider"])
            compare(part(tabs, name).height, 20, name);
        compare(part(tabs, "separator").height, 1);
        compare(String(part(tabs, "separator").color), "#5a5a5a");
        compare(part(tabs, "routing_matrix").height, 180);
        compare(part(tabs, "ltc_row").height, Math.max(part(tabs, "ltc_label").text_height, 25));
        for (const name of ["device_selector", "sample_rate_selector", "buffer_size_selector"])
            compare(String(part(tabs, name).background), "#282828", name);
        verify(!part(tabs, "vertical_bar").visible);
        verify(!part(tabs, "horizontal_bar").visible);
    }

    function test_rows_share_their_width() {
        const tabs = make(1000, 900);
        for (const [row, label, toggle] of [["ltc_row", "ltc_label", "ltc_toggle"],
                                            ["metronome_row", "metronome_label", "metronome_toggle"]]) {
            compare(part(tabs, toggle).width, 60, toggle);
            compare(part(tabs, toggle).x + 60, part(tabs, row).width, toggle + " ends at the row's right edge");
            compare(part(tabs, label).x, 0);
            compare(part(tabs, label).width, part(tabs, row).width - 60);
            compare(part(tabs, toggle).height, part(tabs, row).height);
        }
        // The offset row: 10 between its texts, the spare width shared equally.
        const label = part(tabs, "offset_label");
        const value = part(tabs, "offset_value");
        const spare = 680 - label.text_width - value.text_width - 10;
        fuzzyCompare(value.x, label.text_width + 10 + spare / 2, 0.01);
        compare(label.height, part(tabs, "offset_row").height);
    }

    function test_fonts_and_colours() {
        const tabs = make(1000, 900);
        const default_sizes = default_texts.map(name => part(tabs, name).font.pixelSize);
        for (const [s, px] of [[1.0, 18], [0.7, 13], [1.2, 22]]) {
            WindowGlobals.ui_scale.scale = s;
            for (const name of scaled_labels) {
                compare(part(tabs, name).font.pixelSize, px, name + " at " + s);
                compare(String(part(tabs, name).color), "#c8c8c8", name);
            }
            compare(default_texts.map(name => part(tabs, name).font.pixelSize), default_sizes, "at " + s);
        }
        compare(cell_names.filter(name => part(tabs, name).text !== undefined).map(name => part(tabs, name).text),
                ["LTC Gain", "Audio Device", "Sample Rate", "Buffer Size", "Metronome Gain", "Routing Matrix"]);
        compare(part(tabs, "ltc_label").text, "Enable LTC");
        compare(part(tabs, "metronome_label").text, "Enable Metronome");
        compare(part(tabs, "offset_label").text, "Metronome Offset (ms)");
        compare(part(tabs, "routing_label").verticalAlignment, Text.AlignTop);
        compare(part(tabs, "ltc_gain_label").verticalAlignment, Text.AlignTop);
        compare(part(tabs, "offset_value").verticalAlignment, Text.AlignVCenter);
        // Light and dark: three labels follow the palette, the rest keep their colours.
        for (const dark of [true, false]) {
            WindowGlobals.style_palette.dark = dark;
            const foreground = String(WindowGlobals.style_palette.foreground);
            for (const name of ["ltc_gain_label", "metronome_gain_label", "offset_label"])
                compare(String(part(tabs, name).color), foreground, name);
            compare(String(part(tabs, "offset_value").color), "#96c896");
            compare(String(part(tabs, "device_label").color), "#c8c8c8");
        }
    }

    function test_offset_text_data() {
        return [
            { tag: "12.5", ms: 12.5, text: "13 ms" },
            { tag: "-12.5", ms: -12.5, text: "-13 ms" },
            { tag: "-0.3", ms: -0.3, text: "-0 ms" },
            { tag: "0", ms: 0, text: "0 ms" },
            { tag: "-200", ms: -200, text: "-200 ms" },
            { tag: "199.49", ms: 199.49, text: "199 ms" },
        ];
    }

    function test_offset_text(data) {
        const tabs = make(1000, 900);
        SettingsWindowGlobals.settings_form.set_field("metronome_offset_ms", data.ms);
        compare(part(tabs, "offset_value").text, data.text);
        compare(part(tabs, "offset_value").Accessible.name, data.text);
        fuzzyCompare(form("metronome_offset_ms"), data.ms, 1e-5, "the form keeps the fraction");
    }

    function test_sliders_store_their_values() {
        const tabs = make(1000, 900);
        const rows = [["ltc_gain_slider", "timecode_gain", 0, 1], ["metronome_gain_slider", "metronome_gain", 0, 1],
                      ["offset_slider", "metronome_offset_ms", -200, 200]];
        for (const [name, field, low, high] of rows) {
            const slider = part(tabs, name);
            compare([slider.minimum, slider.maximum, slider.step], [low, high, 1], name);
            compare(slider.Accessible.role, Accessible.Slider, name);
            slider.request(0.37);
            compare(form(field), Math.fround(0.37), name + " stores the value as it is");
            // One key step of 1 runs a gain slider from one end to the other.
            slider.forceActiveFocus();
            keyClick(Qt.Key_End);
            compare(form(field), high, name);
            // A form written elsewhere still shows after the user's edits.
            SettingsWindowGlobals.settings_form.set_field(field, 0.25);
            compare(slider.value, 0.25, name);
        }
        compare(fixture.collected_settings().audio_settings.timecode_gain, 0.25); // qmllint disable unqualified
        part(tabs, "offset_slider").request(12.5);
        compare(part(tabs, "offset_value").text, "13 ms");
        compare(fixture.collected_settings().audio_settings.metronome_offset_ms, 12.5); // qmllint disable unqualified
        // A pointer drag to the far right stores the maximum.
        const gain = part(tabs, "ltc_gain_slider");
        mousePress(gain, 10, 10);
        mouseMove(gain, gain.width + 40, 10);
        mouseRelease(gain, gain.width + 40, 10);
        compare(form("timecode_gain"), 1);
    }

    function test_toggles_flip_their_flag_and_dim_nothing() {
        const tabs = make(1000, 900);
        const looks = () => cell_names.map(name => {
            const item = part(tabs, name);
            return [item.enabled, item.visible, item.opacity, String(item.color), String(item.background)];
        });
        const before = looks();
        for (const [toggle, field] of [["ltc_toggle", "ltc_enabled"], ["metronome_toggle", "metronome_enabled"]]) {
            verify(part(tabs, toggle).is_on, toggle);
            compare(part(tabs, toggle).label, "Enabled");
            mouseClick(part(tabs, toggle));
            compare(form(field), false, toggle);
            compare(part(tabs, toggle).label, "Disabled");
        }
        const after = looks();
        compare(after.filter((look, i) => cell_names[i] !== "ltc_row" && cell_names[i] !== "metronome_row"),
                before.filter((look, i) => cell_names[i] !== "ltc_row" && cell_names[i] !== "metronome_row"));
        // Still editable with both off.
        part(tabs, "metronome_gain_slider").request(0.75);
        compare(form("metronome_gain"), 0.75);
        part(tabs, "buffer_size_selector").pick(3);
        compare(form("buffer_size"), "1024");
        mouseClick(cells_of(tabs)[1]);
        compare(form("ltc_channel_mask"), 3);
        mouseClick(part(tabs, "ltc_toggle"));
        compare(form("ltc_enabled"), true);
    }

    function cells_of(tabs) {
        const repeater = T.find(part(tabs, "routing_matrix"), "ltc_a_row").cells;
        return [repeater.itemAt(0), repeater.itemAt(1)];
    }

    function test_apply_reads_the_texts_data() {
        return [
            { tag: "48000", rate: "48000", saved: 48000 },
            { tag: "+48000", rate: "+48000", saved: 48000 },
            { tag: "48k", rate: "48k", saved: 44100 },
            { tag: "-1", rate: "-1", saved: 44100 },
            { tag: "leading blank", rate: " 48000", saved: 44100 },
            { tag: "empty", rate: "", saved: 44100 },
            { tag: "above 32 bits", rate: "4294967296", saved: 44100 },
        ];
    }

    function test_apply_reads_the_texts(data) {
        SettingsWindowGlobals.settings_form.set_field("sample_rate", data.rate);
        compare(fixture.collected_settings().audio_settings.sample_rate, data.saved); // qmllint disable unqualified
    }

    function test_selectors_write_their_texts() {
        T.fill(SettingsWindowGlobals.settings_form, { buffer_size: "4096", buffer_size_index: -1 });
        const tabs = make(1000, 900);
        compare(part(tabs, "device_selector").current_text, "Two (Alsa)");
        compare(part(tabs, "sample_rate_selector").current_text, "44100");
        compare(part(tabs, "buffer_size_selector").current_text, "4096", "an unlisted size shows its text");
        let saved = fixture.collected_settings().audio_settings; // qmllint disable unqualified
        compare(saved.buffer_size, 4096, "a kept size stays");
        compare(saved.device_name, "Two (Alsa)");
        part(tabs, "sample_rate_selector").pick(1);
        compare(form("sample_rate"), "48000");
        compare(form("sample_rate_index"), 0, "the index is the opener's");
        compare(part(tabs, "sample_rate_selector").current_text, "48000", "the picked row shows");
        part(tabs, "buffer_size_selector").pick(3);
        compare(form("buffer_size"), "1024");
        saved = fixture.collected_settings().audio_settings; // qmllint disable unqualified
        compare([saved.sample_rate, saved.buffer_size], [48000, 1024]);
        // A row the list does not hold stores the empty text.
        tabs.current_page.edit_buffer_size(9);
        compare(form("buffer_size"), "");
        compare(fixture.collected_settings().audio_settings.buffer_size, 512); // qmllint disable unqualified
    }

    function test_device_pick() {
        const tabs = make(1000, 900);
        tabs_answering = tabs;
        device_answer = { rates: ["48000", "96000"], channels: 8 };
        // The rate picked before stands at another row of the new list.
        part(tabs, "sample_rate_selector").pick(1);
        part(tabs, "device_selector").pick(1);
        compare(recorder.count("audio_device_selected"), 1); // qmllint disable unqualified
        compare(recorder.last("audio_device_selected"), ["Eight (Alsa)"]); // qmllint disable unqualified
        compare(form_when_raised.device_name, "Two (Alsa)", "raised before the form is written");
        compare(form("device_name"), "Eight (Alsa)");
        compare(form("device_name_index"), 0, "the index is the opener's");
        compare(part(tabs, "sample_rate_selector").options, ["48000", "96000"]);
        compare(part(tabs, "sample_rate_selector").current_text, "48000", "the form's rate in the new list");
        compare(T.find(part(tabs, "routing_matrix"), "ltc_a_row").cells.count, 8);

        // A device without the form's rate: the selector shows the form's text, which it keeps.
        device_answer = { rates: ["32000"], channels: 2 };
        part(tabs, "device_selector").pick(0);
        compare(part(tabs, "sample_rate_selector").current_index, -1);
        compare(part(tabs, "sample_rate_selector").current_text, "48000");
        compare(form("sample_rate"), "48000");
        // A device the program does not find changes neither list.
        device_answer = null;
        tabs.current_page.edit_device(5);
        compare(form("device_name"), "");
        compare(recorder.last("audio_device_selected"), [""]); // qmllint disable unqualified
        compare(part(tabs, "sample_rate_selector").options, ["32000"]);
        compare(recorder.count("audio_device_selected"), 3); // qmllint disable unqualified
    }

    function test_scrolls_below_the_stack_minimum() {
        let tabs = make(1000, 900);
        const minimum = tabs.current_page.content_column.minimum_height;
        verify(minimum > 400);
        tabs = make(1000, minimum);
        compare(tabs.current_page.scroll_view.height, minimum);
        verify(!part(tabs, "vertical_bar").visible, "exactly the minimum: no bar");
        tabs = make(1000, minimum - 1);
        const view = tabs.current_page.scroll_view;
        verify(part(tabs, "vertical_bar").visible, "one pixel lower: the bar");
        verify(!part(tabs, "horizontal_bar").visible);
        compare(tabs.current_page.content_column.width, view.width, "the bar narrows nothing");
        mouseWheel(view, 50, 50, 0, -2400);
        compare(view.contentY, view.contentHeight - view.height, "scrolled to the end");
        const matrix = part(tabs, "routing_matrix");
        compare(matrix.mapToItem(view, 0, matrix.height).y, view.height - 10);

        // A larger scale raises the minimum.
        WindowGlobals.ui_scale.scale = 1.2;
        tabs.current_page.content_column.force_layout();
        verify(tabs.current_page.content_column.minimum_height > minimum);

        // Too narrow for the widest cell: sideways.
        WindowGlobals.ui_scale.scale = 1.0;
        tabs = make(150, 900);
        verify(part(tabs, "horizontal_bar").visible);
        compare(tabs.current_page.scroll_view.contentWidth, tabs.current_page.content_column.minimum_width);
    }

    function test_a_new_visit_shows_the_form_scrolled_to_the_top() {
        const tabs = make(1000, 300);
        part(tabs, "ltc_gain_slider").request(0.8);
        tabs.current_page.scroll_view.contentY = 100;
        tabs.current_tab = 2;
        tabs.current_tab = 1;
        compare(tabs.current_page.scroll_view.contentY, 0);
        compare(part(tabs, "ltc_gain_slider").value, Math.fround(0.8));
    }
}
