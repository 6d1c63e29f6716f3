// The Midi page: its eight cells and their layout, fonts, the hint's bold span and wrapping, the toggles
// and port selectors and what Apply saves of them, and scrolling.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsMidiPage"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: tabs_component
        SettingsTabs {
            current_tab: 2
            midi_devices: ["Pad:In 20:0", "Keys:In 24:0", "Shared:Port 28:0"]
            midi_output_devices: ["Synth:Out 30:0", "Shared:Port 28:0"]
        }
    }

    // The hint's words without the markdown, as plain text.
    Text {
        id: plain_hint
        visible: false
        text: "Map MIDI controls to deck select, record cue and add-to-setlist in More → MIDI Mapping."
        textFormat: Text.PlainText
    }

    readonly property var cell_names: ["midi_row", "output_label", "output_selector", "input_label", "input_selector",
                                       "mapping_hint", "clock_row", "timecode_row"]
    readonly property var captions: ["midi_label", "output_label", "input_label", "clock_label", "timecode_label"]

    function init() {
        fixture.reset_form(); // qmllint disable unqualified
        T.fill(SettingsWindowGlobals.settings_form, {
                   midi_enabled: true, midi_output_device: "", midi_output_device_index: -1,
                   midi_input_device: "Keys:In 24:0", midi_input_device_index: 1,
                   midi_clock_enabled: false, midi_timecode_enabled: true });
        SettingsWindowGlobals.settings_form.pending_changes = false;
        recorder.clear(); // qmllint disable unqualified
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1.0;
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
        const tabs = make(1000, 900);
        let y = 10;
        for (const name of cell_names) {
            const item = part(tabs, name);
            verify(item, name);
            compare(item.x, 10, name);
            compare(item.width, 680, name);
            compare(item.y, y, name);
            y += item.height + 10;
        }
        for (const [row, name] of [["midi_row", "midi_toggle"], ["clock_row", "clock_toggle"],
                                   ["timecode_row", "timecode_toggle"]]) {
            const toggle = part(tabs, name);
            compare(toggle.width, 60, row);
            compare(toggle.mapToItem(tabs.current_page.content_column, 0, 0).x + 60, 690, row + ": 10 from the edge");
            verify(part(tabs, row).height >= 25, row);
        }
        compare([part(tabs, "output_selector").background, part(tabs, "input_selector").background].map(String),
                ["#282828", "#282828"]);
        compare(captions.map(name => part(tabs, name).text),
                ["Enable MIDI", "Midi Output Device", "Midi Input Device", "Enable MIDI Clock", "Enable MIDI Timecode"]);
        verify(!part(tabs, "vertical_bar").visible);
    }

    function test_fonts_follow_the_scale() {
        const tabs = make(1000, 900);
        for (const s of [1.0, 0.7, 1.2]) {
            WindowGlobals.ui_scale.scale = s;
            for (const name of captions) {
                compare(part(tabs, name).font.pixelSize, Math.round(18 * s), name + " at " + s);
                compare(String(part(tabs, name).color), "#c8c8c8");
            }
            compare(part(tabs, "mapping_hint").font.pixelSize, Math.round(12 * s), "hint at " + s);
        }
        WindowGlobals.style_palette.dark = false;
        compare(String(part(tabs, "mapping_hint").color), "#c8c8c8", "the same in the light scheme");
        WindowGlobals.style_palette.dark = true;
    }

    function test_hint_bold_span_and_wrapping() {
        const tabs = make(1000, 900);
        const hint = part(tabs, "mapping_hint");
        compare(hint.textFormat, Text.MarkdownText);
        verify(hint.text.indexOf("**More → MIDI Mapping**") > 0);
        verify(hint.Accessible.ignored, "not announced");
        // The bold span is wider than the same words in the normal weight; the asterisks are not shown.
        plain_hint.font.pixelSize = hint.font.pixelSize;
        verify(hint.height < 2 * plain_hint.implicitHeight, "one line");
        verify(hint.implicitWidth > plain_hint.implicitWidth, hint.implicitWidth + " against " + plain_hint.implicitWidth);
        verify(hint.implicitWidth < plain_hint.implicitWidth + 40, "no asterisks");

        // Narrow: the hint wraps, the rows below move down by what it grew.
        const clock_y = part(tabs, "clock_row").y;
        const one_line = hint.height;
        const one_line_width = hint.implicitWidth;
        const minimum = tabs.current_page.content_column.minimum_height;
        const narrow = make(300, 900);
        const wrapped = part(narrow, "mapping_hint");
        verify(wrapped.height >= 2 * one_line, "wrapped onto more lines");
        compare(wrapped.width, narrow.current_page.content_column.width - 20);
        const grown = wrapped.height - one_line;
        verify(grown > 0);
        compare(part(narrow, "clock_row").y, clock_y + grown);
        compare(narrow.current_page.content_column.minimum_height, minimum + grown);
        // The hint's one line is wider than any other cell, yet the page's minimum width does not follow it.
        const minimum_width = tabs.current_page.content_column.minimum_width;
        verify(minimum_width - 20 < one_line_width, minimum_width + " against " + one_line_width);
        compare(narrow.current_page.content_column.minimum_width, minimum_width);
    }

    function test_clicks_on_the_hint_do_nothing() {
        const tabs = make(1000, 900);
        const hint = part(tabs, "mapping_hint");
        const before = JSON.stringify(SettingsWindowGlobals.settings_form.form);
        for (const x of [5, hint.contentWidth - 20, hint.contentWidth / 2]) {
            compare(hint.linkAt(x, hint.height / 2), "");
            mouseClick(hint, x, hint.height / 2);
        }
        compare(JSON.stringify(SettingsWindowGlobals.settings_form.form), before);
        compare(recorder.calls, []); // qmllint disable unqualified
        compare(WindowGlobals.popups.open_count, 0);
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
    }

    function test_toggles_flip_their_flags() {
        const tabs = make(1000, 900);
        const rows = [["midi_toggle", "midi_enabled", true], ["clock_toggle", "midi_clock_enabled", false],
                      ["timecode_toggle", "midi_timecode_enabled", true]];
        for (const [name, field, start] of rows) {
            const toggle = part(tabs, name);
            compare(toggle.is_on, start, name);
            mouseClick(toggle);
            compare(form(field), !start, name);
            compare(toggle.label, start ? "Disabled" : "Enabled", name);
            mouseClick(toggle);
            compare(form(field), start, name + ": two clicks leave it");
        }
        // MIDI off dims and locks nothing.
        mouseClick(part(tabs, "midi_toggle"));
        for (const name of cell_names) {
            const item = part(tabs, name);
            verify(item.enabled && item.visible && item.opacity === 1, name);
        }
        part(tabs, "output_selector").pick(0);
        compare(form("midi_output_device"), "Synth:Out 30:0");
    }

    function test_ports_and_apply() {
        const tabs = make(1000, 900);
        compare(part(tabs, "output_selector").options, ["Synth:Out 30:0", "Shared:Port 28:0"]);
        compare(part(tabs, "input_selector").options, ["Pad:In 20:0", "Keys:In 24:0", "Shared:Port 28:0"]);
        compare(part(tabs, "output_selector").current_text, "None", "no output stored");
        compare(part(tabs, "input_selector").current_text, "Keys:In 24:0");
        let midi = fixture.collected_settings().midi_settings; // qmllint disable unqualified
        compare(midi.midi_output_device, null, "an empty text is no device");
        compare(midi.midi_input_devices, "Keys:In 24:0");
        SettingsWindowGlobals.settings_form.set_field("midi_input_device", "");
        compare(fixture.collected_settings().midi_settings.midi_input_devices, null); // qmllint disable unqualified

        // One device for both.
        part(tabs, "output_selector").pick(1);
        part(tabs, "input_selector").pick(2);
        compare(form("midi_output_device"), "Shared:Port 28:0");
        compare(form("midi_input_device"), "Shared:Port 28:0");
        compare([form("midi_output_device_index"), form("midi_input_device_index")], [-1, 1], "the opener's rows");
        midi = fixture.collected_settings().midi_settings; // qmllint disable unqualified
        compare([midi.midi_output_device, midi.midi_input_devices], ["Shared:Port 28:0", "Shared:Port 28:0"]);

        // Another tab and back: a new page scrolled to the top; the picked name is still what Apply saves.
        tabs.current_tab = 1;
        tabs.current_tab = 2;
        compare(tabs.current_page.scroll_view.contentY, 0);
        compare(part(tabs, "input_selector").current_text, "Keys:In 24:0", "the row the opener named");
        compare(fixture.collected_settings().midi_settings.midi_input_devices, "Shared:Port 28:0"); // qmllint disable unqualified

        // A row past the list is no device.
        tabs.current_page.edit_device("midi_output_device", tabs.midi_output_devices, 7);
        compare(fixture.collected_settings().midi_settings.midi_output_device, null); // qmllint disable unqualified
    }

    function test_scrolls_below_the_stack_minimum() {
        let tabs = make(1000, 900);
        const minimum = tabs.current_page.content_column.minimum_height;
        tabs = make(1000, minimum);
        verify(!part(tabs, "vertical_bar").visible, "exactly the minimum: no bar");
        tabs = make(1000, minimum - 1);
        const view = tabs.current_page.scroll_view;
        verify(part(tabs, "vertical_bar").visible, "one pixel lower: the bar");
        mouseWheel(view, 50, 50, 0, -2400);
        const last = part(tabs, "timecode_row");
        compare(last.mapToItem(view, 0, last.height).y, view.height - 10);
    }
}
