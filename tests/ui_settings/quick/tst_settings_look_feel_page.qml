// The Look/Feel page: what each control writes into the form (the Decks row's two fields, the
// threshold's steps), the colour picker's presence, the five help popups and the layout.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsLookFeelPage"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: tabs_component
        SettingsTabs {
            current_tab: 8
        }
    }

    SignalSpy {
        id: form_spy
        signalName: "form_changed"
    }

    // Puts a clipboard text into a field with a paste, as the user's Ctrl+V does.
    TextInput {
        id: clipboard_source
        visible: false
    }

    readonly property var toggle_fields: [
        ["track_logging_toggle", "track_logging_enabled"],
        ["always_request_toggle", "always_request_waveforms"],
        ["fuzzy_toggle", "fuzzy_matching"],
        ["float_on_top_toggle", "float_on_top"],
        ["glow_toggle", "glow"],
        ["cues_toggle", "waveform_cues"],
    ]

    function init() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        T.fill(SettingsWindowGlobals.settings_form, { fader_control_mode: 1, track_logging_enabled: false,
                   always_request_waveforms: false, mcp_mode: 0, fuzzy_matching: false, fuzzy_threshold: 0.5,
                   float_on_top: false, deck_count: 4, two_decks_mode: false, waveform_shader: 0,
                   hsv: { h: 0, s: 1, v: 1 }, glow: false, waveform_cues: false, port: "3650" });
        form_spy.target = SettingsWindowGlobals.settings_form;
        form_spy.clear();
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        mouseMove(test_case, 1190, 990);
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1.0;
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

    function form_field(name) {
        return T.field(SettingsWindowGlobals.settings_form, name);
    }

    // The form without the named fields, to see that an edit left every other field alone.
    function form_without(names) {
        const copy = JSON.parse(JSON.stringify(SettingsWindowGlobals.settings_form.form));
        for (const name of names)
            delete copy[name];
        return JSON.stringify(copy);
    }

    function tile(choice, label) {
        for (let i = 0; i < choice.children.length; ++i) {
            if (choice.children[i].label === label)
                return choice.children[i];
        }
        return null;
    }

    function press(tabs, choice_name, label) {
        const found = tile(part(tabs, choice_name), label);
        verify(found, choice_name + " " + label);
        mouseClick(found);
    }

    function type_into(field, keys) {
        field.forceActiveFocus();
        for (const key of keys)
            keyClick(key);
    }

    function paste_into(field, text) {
        clipboard_source.text = text;
        clipboard_source.selectAll();
        clipboard_source.copy();
        field.forceActiveFocus();
        field.paste();
    }

    function layout(tabs) {
        tabs.current_page.content_column.force_layout();
        for (const row of ["fader_group", "fuzzy_row", "decks_row", "cues_row", "waveform_style_row"])
            part(tabs, row).force_layout();
    }

    function test_decks_row_writes_both_fields() {
        SettingsWindowGlobals.settings_form.set_field("deck_count", 6);
        const tabs = make(1000, 900);
        const others = form_without(["two_decks_mode", "deck_count"]);
        // Pressed value, the two fields after it, the form notifications it caused.
        const presses = [["2", true, 4, 2], ["6", false, 6, 2], ["4", false, 4, 1], ["4", false, 4, 0]];
        for (const [label, two, count, notes] of presses) {
            form_spy.clear();
            press(tabs, "decks_choice", label);
            compare(form_field("two_decks_mode"), two, label);
            compare(form_field("deck_count"), count, label);
            compare(form_spy.count, notes, "notifications after " + label);
            compare(part(tabs, "decks_choice").current_value, Number(label), "the pressed value shows");
        }
        // A value no button offers: two decks off, four decks.
        SettingsWindowGlobals.settings_form.set_field("deck_count", 6);
        tabs.current_page.edit_setting_deck_count(3);
        compare([form_field("two_decks_mode"), form_field("deck_count")], [false, 4]);
        compare(form_without(["two_decks_mode", "deck_count"]), others, "no other field moved");
    }

    function test_decks_value_shown() {
        const tabs = make(1000, 900);
        const choice = part(tabs, "decks_choice");
        compare(choice.min_item_width, 40);
        for (const [two, count, shown] of [[true, 6, 2], [false, 6, 6], [false, 4, 4], [true, 4, 2], [false, 3, 3]]) {
            SettingsWindowGlobals.settings_form.set_field("two_decks_mode", two);
            SettingsWindowGlobals.settings_form.set_field("deck_count", count);
            // A rebuilt page reads the form afresh (a pressed row keeps its own value).
            tabs.current_tab = 0;
            tabs.current_tab = 8;
            compare(part(tabs, "decks_choice").current_value, shown, two + " " + count);
            let chosen = [];
            for (const label of ["2", "4", "6"]) {
                if (tile(part(tabs, "decks_choice"), label).is_selected)
                    chosen.push(label);
            }
            compare(chosen, shown === 3 ? [] : [String(shown)], "the chosen tile");
        }
    }

    function test_choices_store_as_passed() {
        const tabs = make(1000, 900);
        const fader = [["Off", 0], ["HTP", 2], ["Xfade", 3], ["LHTP", 4], ["LTP", 1]];
        for (const [label, value] of fader) {
            press(tabs, "fader_choice", label);
            compare(form_field("fader_control_mode"), value, label);
        }
        // The button already chosen writes nothing: no form notification.
        form_spy.clear();
        press(tabs, "fader_choice", "LTP");
        compare(form_spy.count, 0, "LTP while the mode is 1");
        for (const [label, value] of [["Simple", 1], ["Advanced", 2], ["Disabled", 0]]) {
            press(tabs, "mcp_choice", label);
            compare(form_field("mcp_mode"), value, label);
        }
        const selector = part(tabs, "waveform_style_selector");
        compare(selector.options, ["Regular", "Solarized", "Muted", "Gangrene", "Blue Steel", "HSV"]);
        for (const index of [3, 4, 1, 2, 0]) {
            selector.pick(index);
            compare(form_field("waveform_shader"), index);
            verify(!tabs.current_page.picker_slot.item, selector.options[index] + ": no colour picker");
        }
        // Stored as passed: no range check.
        tabs.current_page.edit_setting_fader_control_mode(7);
        compare(form_field("fader_control_mode"), 7);
        tabs.current_tab = 0;
        tabs.current_tab = 8;
        compare(part(tabs, "fader_choice").current_value, 7, "a value off the list: no tile chosen");
    }

    function test_toggles_flip_their_field_only() {
        const tabs = make(1000, 900);
        for (const [name, field] of toggle_fields) {
            const before = JSON.stringify(SettingsWindowGlobals.settings_form.form);
            const toggle = part(tabs, name);
            verify(!toggle.is_on, name);
            mouseClick(toggle);
            compare(form_field(field), true, name);
            verify(toggle.is_on, name + " shows the form");
            compare(toggle.label, "Enabled");
            mouseClick(toggle);
            compare(form_field(field), false, name);
            compare(JSON.stringify(SettingsWindowGlobals.settings_form.form), before, name + ": the form is back");
        }
        // The toggle shows only the form: a change made elsewhere shows, its own look does not flip it.
        SettingsWindowGlobals.settings_form.set_field("glow", true);
        verify(part(tabs, "glow_toggle").is_on);
    }

    function test_controls_show_the_form() {
        T.fill(SettingsWindowGlobals.settings_form, { fader_control_mode: 3, mcp_mode: 2, fuzzy_threshold: -0.25,
                   waveform_shader: 4, track_logging_enabled: true, waveform_cues: true });
        const tabs = make(1000, 900);
        compare(part(tabs, "fader_choice").current_value, 3);
        compare(part(tabs, "mcp_choice").current_value, 2);
        compare(part(tabs, "threshold_field").text, "-0.25");
        compare(part(tabs, "waveform_style_selector").current_index, 4);
        compare(part(tabs, "waveform_style_selector").current_text, "Blue Steel");
        verify(part(tabs, "track_logging_toggle").is_on);
        verify(part(tabs, "cues_toggle").is_on);
        verify(!part(tabs, "glow_toggle").is_on);
        const labels = [["fader_label", "Decks Follow Mixer", Text.AlignTop],
                        ["track_logging_label", "Track Logging", Text.AlignTop],
                        ["always_request_label", "Always Request Waveforms", Text.AlignVCenter],
                        ["mcp_label", "MCP Server", Text.AlignVCenter],
                        ["fuzzy_label", "Fuzzy Track Matching", Text.AlignVCenter],
                        ["float_on_top_label", "Float On Top", Text.AlignTop],
                        ["decks_label", "Decks", Text.AlignTop],
                        ["waveform_style_label", "Waveform Style", Text.AlignVCenter],
                        ["glow_label", "Glow", Text.AlignTop],
                        ["cues_label", "Cues on Waveform", Text.AlignVCenter]];
        for (const s of [1.0, 1.2]) {
            WindowGlobals.ui_scale.scale = s;
            for (const [name, text, alignment] of labels) {
                const label = part(tabs, name);
                compare(label.text, text);
                compare(label.verticalAlignment, alignment, name);
                compare(label.horizontalAlignment, Text.AlignLeft, name);
                compare(String(label.color), "#c8c8c8", name);
                compare(label.font.pixelSize, Math.round(18 * s), name + " at " + s);
                compare(label.Accessible.name, text);
            }
        }
    }

    function test_threshold_steps() {
        const tabs = make(1000, 900);
        const field = part(tabs, "threshold_field");
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        compare(form_field("fuzzy_threshold"), 0, "\"\" stores 0");
        const steps = [[Qt.Key_0, "0", 0], [Qt.Key_Period, "0.", 0], [Qt.Key_8, "0.8", 0.8], [Qt.Key_5, "0.85", 0.85]];
        for (const [key, text, value] of steps) {
            type_into(field, [key]);
            compare(field.text, text);
            fuzzyCompare(form_field("fuzzy_threshold"), value, 1e-6, text);
        }
        // Steps of a negative number, a number above 1; both stored unchanged.
        field.forceActiveFocus();
        field.selectAll();
        type_into(field, [Qt.Key_Minus]);
        compare(form_field("fuzzy_threshold"), 0, "\"-\" stores 0");
        type_into(field, [Qt.Key_0, Qt.Key_Period, Qt.Key_5]);
        compare(field.text, "-0.5");
        compare(form_field("fuzzy_threshold"), -0.5);
        field.selectAll();
        type_into(field, [Qt.Key_2]);
        compare(form_field("fuzzy_threshold"), 2);
        // Letters, a second point and the words of the non-numbers are refused.
        type_into(field, [Qt.Key_A, Qt.Key_N, Qt.Key_Period, Qt.Key_Period, Qt.Key_E]);
        compare(field.text, "2.");
        field.selectAll();
        paste_into(field, "nan");
        compare(field.text, "2.", "\"nan\" is no number");
        paste_into(field, "inf");
        compare(field.text, "2.");
        compare(form_field("fuzzy_threshold"), 2);
        // Built again, the field shows the stored number.
        tabs.current_tab = 0;
        tabs.current_tab = 8;
        compare(part(tabs, "threshold_field").text, "2");
    }

    function test_picker_only_for_hsv() {
        const tabs = make(1000, 1400);
        const page = tabs.current_page;
        const column = page.content_column;
        verify(!page.picker_slot.item, "no picker for Regular");
        const without = column.minimum_height;
        part(tabs, "waveform_style_selector").pick(5);
        compare(form_field("waveform_shader"), 5);
        const picker = page.picker_slot.item;
        verify(picker, "HSV builds the picker");
        compare(picker.objectName, "HsvColorPicker");
        layout(tabs);
        const cues = part(tabs, "cues_row");
        compare(page.picker_slot.y, cues.y + cues.height + 10, "right below Cues on Waveform");
        compare(page.picker_slot.x, 10);
        compare(page.picker_slot.width, column.width - 20);
        compare(column.minimum_height, without + 10 + picker.minimum_height, "the column grows by 10 and the picker");
        compare(picker.minimum_height, 50 + T.find(picker, "row_H").minimum_height
                + T.find(picker, "row_S").minimum_height + T.find(picker, "row_V").minimum_height);

        // Moved sliders survive Regular and HSV again: a new picker starts from the form.
        const h = T.find(picker, "row_H").slider;
        h.request(0.25);
        compare(form_field("hsv").h, 0.25);
        part(tabs, "waveform_style_selector").pick(0);
        verify(!page.picker_slot.item, "Regular drops it");
        compare(form_field("hsv"), { h: 0.25, s: 1, v: 1 });
        part(tabs, "waveform_style_selector").pick(5);
        const again = page.picker_slot.item;
        verify(again && again !== picker, "a new picker");
        compare(T.find(again, "row_H").slider.value, 0.25);
        compare(T.find(again, "row_S").slider.value, 1);
        compare(T.find(again, "row_V").slider.value, 1);
        // The picker is rebuilt with the page too.
        tabs.current_tab = 0;
        tabs.current_tab = 8;
        verify(tabs.current_page.picker_slot.item);
    }

    function test_help_on_five_rows_only() {
        const tabs = make(1000, 900);
        const page = tabs.current_page;
        const helped = [["always_request_label", "always_request_help", "SettingsLookHelpPopupA", page.always_request_help],
                        ["mcp_label", "mcp_help", "SettingsLookHelpPopupB", page.mcp_help],
                        ["fuzzy_label", "fuzzy_help", "SettingsLookHelpPopupC", page.fuzzy_help],
                        ["decks_label", "decks_help", "SettingsLookHelpPopupD", page.decks_help],
                        ["cues_label", "cues_help", "SettingsLookHelpPopupE", page.cues_help]];
        for (const [label_name, area_name, popup_name, text] of helped) {
            const label = part(tabs, label_name);
            const area = part(tabs, area_name);
            compare(area.parent, label, area_name);
            compare([area.x, area.y, area.width, area.height], [0, 0, label.width, label.height], area_name);
            compare(area.delay, 500);
            mouseMove(label, 12, 5);
            area.rest_elapsed();
            compare(WindowGlobals.popups.open_count, 1, area_name);
            const popup = WindowGlobals.popups.item(area.popup_id) as HelpPopupFrame;
            compare(popup.objectName, popup_name);
            compare(popup.text, text);
            const at = label.mapToItem(null, 12, 5 + 8);
            compare([popup.x, popup.y], [at.x, at.y], popup_name + " at the pointer, 8 below");
            compare([popup.width, popup.height], [popup.implicitWidth, popup.implicitHeight], "sized by its frame");
            compare(findChild(popup, "help_text").textFormat, Text.MarkdownText);
            mouseClick(label, 12, 5);
            compare(WindowGlobals.popups.open_count, 1, "a click leaves it open");
            mouseMove(test_case, 1190, 990);
            compare(WindowGlobals.popups.open_count, 0, "leaving closes it");
        }
        // The other labels carry no hover area.
        for (const name of ["fader_label", "track_logging_label", "float_on_top_label", "waveform_style_label", "glow_label"]) {
            const label = part(tabs, name);
            compare(label.children.length, 0, name);
        }
        // The texts byte for byte where they are easy to get wrong: the em dashes and paragraphs.
        compare(page.mcp_help.split("\n\n").length, 3);
        compare(page.decks_help.split("\n\n").length, 3);
        compare(page.always_request_help.split("\n\n").length, 2);
        compare(page.decks_help.split("\n\n")[2], "**6** \u2014 six decks in the stacked layout; the grid shows decks 1-4. "
                + "Decks 5 and 6 aren't sent over TCNet or driven by mixer upfaders.");
        compare(page.cues_help, "Draw the cue list and the DJ software's hot/memory cues over each deck's waveform.");
    }

    function test_mcp_help_renders_bold_and_code() {
        const tabs = make(1000, 900);
        const label = part(tabs, "mcp_label");
        const area = part(tabs, "mcp_help");
        mouseMove(label, 10, 5);
        area.rest_elapsed();
        const popup = WindowGlobals.popups.item(area.popup_id);
        const shown = findChild(popup, "help_text");
        const paragraphs = fixture.markdown_paragraphs(shown.text); // qmllint disable unqualified
        compare(paragraphs.length, 3);
        const runs = paragraphs.reduce((all, one) => all.concat(one), []);
        const styled = kind => runs.filter(run => run[kind]).map(run => run.text);
        compare(styled("bold"), ["Simple", "Advanced", "delete"]);
        compare(styled("code"), ["quillmarsh-mcp-bridge"]);
        const plain = paragraphs.map(runs => runs.map(run => run.text).join(""));
        compare(plain[0], "Lets an AI assistant work with your cues and setlist. Point your MCP client at the bundled quillmarsh-mcp-bridge helper.");
        compare(plain[1], "Simple \u2014 add cues and setlist tracks, and view existing ones.");
        compare(plain[2], "Advanced \u2014 also edit and delete cues and setlist tracks. Deletions cannot be undone.");
        for (const text of plain) {
            verify(text.indexOf("*") < 0 && text.indexOf("`") < 0, "no markup left: " + text);
        }
        // The Decks text: three paragraphs, each opening with its bold number.
        const decks = fixture.markdown_paragraphs(tabs.current_page.decks_help); // qmllint disable unqualified
        compare(decks.map(runs => [runs[0].text, runs[0].bold]), [["2", true], ["4", true], ["6", true]]);
    }

    function test_layout() {
        for (const w of [1400, 800, 400]) {
            const tabs = make(w, 900);
            layout(tabs);
            const field = part(tabs, "threshold_field");
            const label = part(tabs, "fuzzy_label");
            compare(field.width, 70, "threshold at " + w);
            compare(field.x, label.width, "right after its label");
            compare(part(tabs, "threshold_gap").width, 10);
            compare(part(tabs, "fuzzy_toggle").x, label.width + 80);
            for (const name of ["divider_1", "divider_2", "divider_3"]) {
                compare(part(tabs, name).height, 1, name);
                compare(part(tabs, name).width, tabs.current_page.content_column.width - 20, name);
                compare(String(part(tabs, name).color), "#5a5a5a");
            }
            compare(part(tabs, "fader_choice").y, part(tabs, "fader_label").height + 6, "group spacing 6");
        }
        // A long label pushes its own control only.
        const tabs = make(1000, 900);
        layout(tabs);
        const controls = ["track_logging_toggle", "always_request_toggle", "mcp_choice", "float_on_top_toggle",
                          "decks_choice", "glow_toggle", "cues_toggle"];
        const before = controls.map(name => part(tabs, name).x);
        const label = part(tabs, "glow_label");
        label.text = "Glow around every waveform";
        layout(tabs);
        const after = controls.map(name => part(tabs, name).x);
        for (let k = 0; k < controls.length; ++k) {
            if (controls[k] === "glow_toggle") {
                verify(after[k] > before[k], "the glow toggle moved");
                compare(after[k], label.width);
            } else {
                compare(after[k], before[k], controls[k] + " stayed");
            }
        }
        // The rows stack from the top 10 apart; a short window scrolls, a tall one leaves space below.
        const rows = ["fader_group", "track_logging_row", "always_request_row", "mcp_row", "divider_1", "fuzzy_row",
                      "divider_2", "float_on_top_row", "decks_row", "divider_3", "waveform_style_row", "glow_row",
                      "cues_row"];
        let y = 10;
        for (const name of rows) {
            compare(part(tabs, name).y, y, name);
            y += part(tabs, name).height + 10;
        }
        verify(!part(tabs, "vertical_bar").visible, "a tall page does not scroll");
        const short_tabs = make(1000, 200);
        verify(part(short_tabs, "vertical_bar").visible, "a short page scrolls");
        const view = short_tabs.current_page.scroll_view;
        compare(view.contentHeight, short_tabs.current_page.content_column.minimum_height);
        mouseWheel(view, 50, 50, 0, -240);
        verify(view.contentY > 0, "the wheel scrolled");
    }

    function test_screenshot_with_the_picker() {
        SettingsWindowGlobals.settings_form.set_field("hsv", { h: 0.5, s: 1, v: 1 });
        SettingsWindowGlobals.settings_form.set_field("waveform_shader", 5);
        const tabs = make(1000, 900);
        layout(tabs);
        const page = tabs.current_page;
        const picker = page.picker_slot.item;
        T.find(picker, "row_H").force_layout();
        waitForRendering(tabs);
        const frame = grabImage(tabs);
        const pixel = (item, dx, dy) => {
            const at = item.mapToItem(tabs, dx, dy);
            return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
        };
        const swatch = T.find(picker, "swatch");
        compare([swatch.width, swatch.height, swatch.x], [20, 20, 0]);
        compare(pixel(swatch, 10, 10), "#00ffff", "the swatch");
        for (const name of ["divider_1", "divider_2", "divider_3"])
            compare(pixel(part(tabs, name), 50, 0), "#5a5a5a", name);
        compare(part(tabs, "waveform_style_selector").current_text, "HSV");
        compare(["H", "S", "V"].map(n => T.find(T.find(picker, "row_" + n), "label").text), ["H", "S", "V"]);
        compare(part(tabs, "decks_label").text, "Decks");
        frame.save(fixture.output_path("settings_look_feel_page.png")); // qmllint disable unqualified
    }
}
