// The OSC, NDI and Link/TCNet pages: the page frame they share (rows, sizes, scrolling, fonts), what
// each control shows from the form and how each edit changes it, what Apply makes of the texts, what
// assistive technology sees and asks, and the OSC page's picture.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsOscPages"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    // The interface rows every panel below offers.
    readonly property var addresses: ["192.0.2.10", "10.0.0.5"]

    // Each page's children of the content column, top to bottom.
    readonly property var osc_children: [
        "osc_enabled_row", "incoming_text", "osc_receiver_ip_label", "osc_receiver_ip_selector",
        "osc_receiver_port_label", "osc_receiver_port_field", "osc_sender_ip_label", "osc_sender_ip_field",
        "osc_sender_port_label", "osc_sender_port_field", "ma3_separator", "ma3_enabled_row",
        "ma3_sender_address_label", "ma3_sender_address_field", "ma3_sender_port_label", "ma3_sender_port_field",
        "ma3_base_address_label", "ma3_base_address_field", "ma3_cmd_string_label", "ma3_cmd_string_field",
    ]
    readonly property var ndi_children: [
        "ndi_enabled_row", "ndi_frame_rate_label", "ndi_frame_rate_field", "ndi_full_ui_row",
        "ndi_window_seconds_label", "ndi_window_seconds_field",
    ]
    readonly property var link_children: [
        "ableton_link_enabled_row", "tcnet_separator", "tcnet_enabled_row", "tcnet_bind_address_label",
        "tcnet_bind_address_selector",
    ]

    Component {
        id: tabs_component
        SettingsTabs {
            interface_labels: ["192.0.2.10 (eth0)", "10.0.0.5 (wlan0)"]
            interface_addresses: ["192.0.2.10", "10.0.0.5"]
        }
    }

    // A frame holding rows of each height rule: a label, two blocks that may shrink from 60 to 20, a
    // line edit.
    Component {
        id: frame_component
        SettingsPage {
            SettingsLabel {
                objectName: "frame_label"
                text: "Label"
            }
            Rectangle {
                objectName: "block_a"
                Box.min_height: 20
                Box.preferred_height: 60
            }
            SettingsLineEdit {
                objectName: "frame_field"
            }
            Rectangle {
                objectName: "block_b"
                Box.min_height: 20
                Box.preferred_height: 60
            }
        }
    }

    Component {
        id: window_component
        SettingsWindow {
            visible: true
            width: 700
            height: 600
            interface_labels: ["192.0.2.10 (eth0)", "10.0.0.5 (wlan0)"]
            interface_addresses: ["192.0.2.10", "10.0.0.5"]
        }
    }

    // Puts a clipboard text into a field with a paste, as the user's Ctrl+V does.
    TextInput {
        id: clipboard_source
        visible: false
    }

    function init() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        T.fill(SettingsWindowGlobals.settings_form, {
            osc_enabled: false, osc_receiver_ip: "192.0.2.10", osc_receiver_ip_index: 0, osc_receiver_port: "8000",
            osc_sender_ip: "127.0.0.1", osc_sender_port: "9000", ma3_enabled: false, ma3_sender_address: "127.0.0.1",
            ma3_sender_port: "8000", ma3_base_address: "/gma3/cmd", ma3_cmd_string: "Master 3.1 at BPM $BPM",
            ndi_enabled: false, ndi_frame_rate: "30", ndi_full_ui: true, ndi_window_seconds: "4",
            ableton_link_enabled: false, tcnet_enabled: false, tcnet_bind_address: "10.0.0.5",
            tcnet_bind_address_index: 1 });
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1.0;
    }

    // The settings panel w x h on tab `tab`: its page is 70 % of w wide and h high.
    function make(tab, w, h) {
        const tabs = createTemporaryObject(tabs_component, test_case, { width: w, height: h, current_tab: tab });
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

    // Replaces the field's whole text by typing `text` (characters a key can type).
    function retype(field, text) {
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        for (const c of text)
            keyClick(c);
    }

    // The placeholder text item the toolkit's field draws.
    function placeholder_of(field) {
        for (let i = 0; i < field.children.length; ++i) {
            const child = field.children[i];
            if (child.text !== undefined && child.text === field.placeholderText && child !== field)
                return child;
        }
        return null;
    }

    function utf8_length(text) {
        return unescape(encodeURIComponent(text)).length;
    }

    // Frame

    function test_content_column_constant_part_data() {
        return [
            { tag: "OSC", tab: 3, names: osc_children, constant: 210 },
            { tag: "NDI", tab: 4, names: ndi_children, constant: 70 },
            { tag: "Link/TCNet", tab: 5, names: link_children, constant: 60 },
        ];
    }

    function test_content_column_constant_part(data) {
        const tabs = make(data.tab, 1000, 1400);
        const column = tabs.current_page.content_column;
        // What the page shows (the Link page's word on a missing LAN address is hidden here).
        const shown = Array.from(column.children).filter(child => child.visible);
        compare(shown.length, data.names.length);
        let minimum = 0;
        let y = 10;
        for (let k = 0; k < data.names.length; ++k) {
            const item = part(tabs, data.names[k]);
            verify(item, data.names[k]);
            verify(shown[k] === item, data.names[k] + " is child " + k);
            compare(item.x, 10, data.names[k]);
            compare(item.width, column.width - 20, data.names[k]);
            compare(item.y, y, data.names[k] + " starts 10 below the child before");
            y += item.height + 10;
            minimum += item.height;
        }
        // A tall page: every child at its preferred height, which here is also its minimum.
        compare(column.minimum_height, minimum + data.constant);
        verify(!part(tabs, "vertical_bar").visible);
        verify(!part(tabs, "horizontal_bar").visible);
        compare(column.height, 1400, "the column fills the page; the rest stays empty");
    }

    function test_frame_shrinks_between_minimum_and_preferred_height() {
        const page = createTemporaryObject(frame_component, test_case, { width: 400, height: 1000 });
        const column = page.content_column;
        waitForRendering(page);
        page.force_layout();
        column.force_layout();
        const label = T.find(page, "frame_label");
        const field = T.find(page, "frame_field");
        const block_a = T.find(page, "block_a");
        compare(block_a.height, 60, "tall: the preferred height");
        const minimum = column.minimum_height;
        const preferred = column.implicitHeight;
        compare(preferred - minimum, 80, "the two blocks may give 40 each");
        page.height = (minimum + preferred) / 2;
        page.force_layout();
        column.force_layout();
        verify(!T.find(page, "vertical_bar").visible, "between the two: no bar");
        fuzzyCompare(block_a.height, 40, 0.01);
        fuzzyCompare(T.find(page, "block_b").height, 40, 0.01);
        compare(label.height, label.text_height, "a label does not shrink");
        compare(field.height, 32);
        const last = T.find(page, "block_b");
        fuzzyCompare(last.y + last.height, page.height - 10, 0.01);

        page.height = minimum - 50;
        page.force_layout();
        column.force_layout();
        verify(T.find(page, "vertical_bar").visible, "below the minimum: the bar");
        compare(page.scroll_view.contentHeight - page.scroll_view.height, 50);
        compare(block_a.height, 20);
    }

    function test_bars_only_below_the_minimum() {
        let tabs = make(3, 1000, 400);
        const view = tabs.current_page.scroll_view;
        const column = tabs.current_page.content_column;
        verify(part(tabs, "vertical_bar").visible);
        verify(!part(tabs, "horizontal_bar").visible);
        compare(view.contentHeight - view.height, column.minimum_height - 400, "the range");
        compare(column.height, column.minimum_height);
        // A drag on the content does not move it; the wheel does.
        mouseDrag(view, 200, 300, 0, -150);
        compare(view.contentY, 0, "no drag panning");
        mouseWheel(view, 200, 200, 0, -240);
        verify(view.contentY > 0, "the wheel scrolled");

        tabs = make(3, 250, 1400);
        const narrow = tabs.current_page;
        verify(narrow.width < narrow.content_column.minimum_width);
        verify(narrow.content_column.minimum_width >= 180);
        verify(part(tabs, "horizontal_bar").visible, "narrower than the column: horizontal bar");
        compare(narrow.scroll_view.contentWidth, narrow.content_column.minimum_width);
        compare(part(tabs, "osc_receiver_port_field").width, narrow.content_column.minimum_width - 20);
    }

    function test_fonts_follow_the_scale_and_lengths_do_not() {
        const tabs = make(3, 1000, 1400);
        const label_names = osc_children.filter(name => name.endsWith("_label"));
        for (const [s, label_size, text_size] of [[1.0, 18, 12], [1.2, 22, 14], [0.7, 13, 8]]) {
            WindowGlobals.ui_scale.scale = s;
            tabs.current_page.content_column.force_layout();
            for (const name of label_names) {
                compare(part(tabs, name).font.pixelSize, label_size, name + " at " + s);
                compare(String(part(tabs, name).color), "#c8c8c8", name);
            }
            for (const row of ["osc_enabled_row", "ma3_enabled_row"]) {
                compare(part(tabs, row).label.font.pixelSize, label_size, row + " at " + s);
                compare(part(tabs, row).toggle.width, 60, "the toggle's width at " + s);
            }
            compare(part(tabs, "incoming_text").font.pixelSize, text_size, "description at " + s);
            compare(String(part(tabs, "incoming_text").color), "#c8c8c8");
            compare(part(tabs, "osc_enabled_row").y, 10, "padding at " + s);
            compare(part(tabs, "incoming_text").y, 10 + part(tabs, "osc_enabled_row").height + 10, "spacing at " + s);
            compare(part(tabs, "ma3_separator").height, 1);
            compare(part(tabs, "osc_sender_port_field").height, 32);
            compare(part(tabs, "osc_sender_port_field").Box.min_width, 160);
            compare(part(tabs, "osc_receiver_ip_label").height, part(tabs, "osc_receiver_ip_label").text_height);
        }
    }

    function test_toggle_rows() {
        const tabs = make(3, 1000, 1400);
        for (const [name, alignment] of [["osc_enabled_row", Text.AlignVCenter], ["ma3_enabled_row", Text.AlignTop]]) {
            const row = part(tabs, name);
            compare(row.height, Math.max(row.label.text_height, 25), name);
            compare(row.toggle.width, 60, name);
            compare(row.toggle.x, row.width - 60, name + ": the toggle at the right end");
            compare(row.label.x, 0);
            compare(row.label.width, row.width - 60, name + ": the caption takes the rest");
            compare(row.label.height, row.height);
            compare(row.label.verticalAlignment, alignment, name);
        }
        // The label's line is lower than the 25 of the toggle: centred, it sits lower than at the top.
        verify(part(tabs, "osc_enabled_row").label.text_height < 25);
    }

    function test_toggle_caption_moves_the_minimum_width() {
        const tabs = make(5, 1000, 1400);
        const column = tabs.current_page.content_column;
        const row = part(tabs, "tcnet_enabled_row");
        compare(column.minimum_width, row.label.text_width + row.toggle.text_width + 20, "the widest child");
        const off = column.minimum_width;
        const off_caption = row.toggle.text_width;
        mouseClick(row.toggle);
        compare(row.toggle.label, "Enabled");
        verify(row.toggle.text_width !== off_caption);
        compare(column.minimum_width, off + row.toggle.text_width - off_caption);
    }

    function test_reselecting_keeps_the_page_and_leaving_rebuilds_it() {
        const tabs = make(3, 1000, 400);
        const page = tabs.current_page;
        retype(part(tabs, "osc_sender_ip_field"), "10.1.1.1");
        page.scroll_view.contentY = 60;
        tabs.current_tab = 3;
        verify(tabs.current_page === page, "the same page");
        compare(page.scroll_view.contentY, 60);
        compare(part(tabs, "osc_sender_ip_field").text, "10.1.1.1");
        for (const [tab, name] of [[4, "SettingsNdiPage"], [5, "SettingsLinkPage"], [3, "SettingsOscPage"]]) {
            tabs.current_tab = tab;
            const present = T.pages(tabs);
            compare(present.length, 1);
            compare(present[0][1].objectName, name);
        }
        verify(tabs.current_page !== page);
        compare(tabs.current_page.scroll_view.contentY, 0, "a new page starts at the top");
        compare(part(tabs, "osc_sender_ip_field").text, "10.1.1.1", "from the form");
    }

    // OSC page

    function test_osc_toggles_flip_their_flag() {
        const tabs = make(3, 1000, 1400);
        for (const [row_name, field] of [["osc_enabled_row", "osc_enabled"], ["ma3_enabled_row", "ma3_enabled"]]) {
            const row = part(tabs, row_name);
            compare(row.toggle.label, "Disabled");
            mouseClick(row.toggle);
            compare(form(field), true, field);
            compare(row.toggle.label, "Enabled");
            mouseClick(row.toggle);
            compare(form(field), false, field + ": two clicks restore it");
            compare(row.toggle.label, "Disabled");
        }
        SettingsWindowGlobals.settings_form.set_field("osc_enabled", true);
        compare(part(tabs, "osc_enabled_row").toggle.label, "Enabled", "the caption follows the form");
        compare(form("ma3_enabled"), false, "one toggle, one field");
    }

    function test_osc_listen_address_pick() {
        const tabs = make(3, 1000, 1400);
        const selector = part(tabs, "osc_receiver_ip_selector");
        compare(selector.current_text, "192.0.2.10 (eth0)");
        compare(String(selector.background), "#282828");
        compare(selector.help_text, "");
        selector.pick(1);
        compare(form("osc_receiver_ip"), "10.0.0.5");
        selector.pick(0);
        compare(form("osc_receiver_ip"), "192.0.2.10", "the bare address, not the label");
        compare(form("osc_receiver_ip_index"), 0, "the index is the opener's");
        tabs.current_page.edit_setting_osc_receiver_ip(2);
        compare(form("osc_receiver_ip"), "", "a row past the addresses stores the empty text");

        // A stored address that is not listed shows itself and is kept.
        T.fill(SettingsWindowGlobals.settings_form, { osc_receiver_ip: "0.0.0.0", osc_receiver_ip_index: -1 });
        tabs.current_tab = 4;
        tabs.current_tab = 3;
        compare(part(tabs, "osc_receiver_ip_selector").current_text, "0.0.0.0");
        compare(fixture.collected_settings().osc_receiver_ip, "0.0.0.0"); // qmllint disable unqualified
    }

    function test_port_fields_take_digits_only() {
        const tabs = make(3, 1000, 1400);
        for (const [name, field] of [["osc_receiver_port_field", "osc_receiver_port"],
                                     ["osc_sender_port_field", "osc_sender_port"],
                                     ["ma3_sender_port_field", "ma3_sender_port"]]) {
            const edit = part(tabs, name);
            edit.selectAll();
            type_into(edit, [Qt.Key_7, Qt.Key_A, Qt.Key_Space, Qt.Key_Minus, Qt.Key_Plus, Qt.Key_Period, Qt.Key_1]);
            compare(edit.text, "71", name);
            compare(form(field), "71", name);
            paste_into(edit, "2x");
            compare(edit.text, "71", name + ": a paste with a letter inserts nothing");
            paste_into(edit, "00");
            compare(form(field), "7100", name);
        }
        // The address and texts take anything.
        const address = part(tabs, "osc_sender_ip_field");
        address.selectAll();
        type_into(address, [Qt.Key_Space, Qt.Key_H, Qt.Key_Space]);
        compare(form("osc_sender_ip"), " h ");
    }

    function test_apply_converts_the_osc_texts_data() {
        return [
            { tag: "empty listen port", field: "osc_receiver_port", text: "", key: "osc_receiver_port", value: 8000 },
            { tag: "send port 70000", field: "osc_sender_port", text: "70000", key: "osc_sender_port", value: 9000 },
            { tag: "send port 0", field: "osc_sender_port", text: "0", key: "osc_sender_port", value: 0 },
            { tag: "listen port 8100", field: "osc_receiver_port", text: "8100", key: "osc_receiver_port", value: 8100 },
            { tag: "MA3 port 70000", field: "ma3_sender_port", text: "70000", key: "ma3_sender_port", value: 8000 },
            { tag: "MA3 port empty", field: "ma3_sender_port", text: "", key: "ma3_sender_port", value: 8000 },
            { tag: "blanks in the send address", field: "osc_sender_ip", text: " 10.0.0.9 ", key: "osc_sender_ip",
              value: " 10.0.0.9 " },
            { tag: "empty send address", field: "osc_sender_ip", text: "", key: "osc_sender_ip", value: "" },
            { tag: "blanks in the MA3 address", field: "ma3_sender_address", text: " ma ", key: "ma3_sender_address",
              value: " ma " },
            { tag: "empty base", field: "ma3_base_address", text: "", key: "ma3_base_address", value: "" },
            { tag: "template twice", field: "ma3_cmd_string", text: " $BPM and $BPM ", key: "ma3_cmd_string",
              value: " $BPM and $BPM " },
        ];
    }

    function test_apply_converts_the_osc_texts(data) {
        const tabs = make(3, 1000, 1400);
        const edit = part(tabs, data.field + "_field");
        retype(edit, data.text);
        compare(edit.text, data.text);
        compare(form(data.field), data.text, "stored as typed");
        compare(fixture.collected_settings()[data.key], data.value); // qmllint disable unqualified
    }

    function test_placeholders_show_only_while_empty() {
        const tabs = make(3, 1000, 1400);
        const hints = [["osc_sender_ip_field", "127.0.0.1"], ["ma3_base_address_field", "/gma3/cmd"],
                       ["ma3_cmd_string_field", "Master 3.1 at BPM $BPM"], ["osc_receiver_port_field", ""],
                       ["osc_sender_port_field", ""], ["ma3_sender_address_field", ""], ["ma3_sender_port_field", ""]];
        for (const [name, hint] of hints) {
            const edit = part(tabs, name);
            compare(edit.placeholderText, hint, name);
            if (hint === "")
                continue;
            const shown = placeholder_of(edit);
            verify(shown, name);
            verify(!shown.visible, name + ": hidden while the field holds text");
            edit.selectAll();
            type_into(edit, [Qt.Key_Backspace]);
            compare(edit.text, "");
            verify(shown.visible, name + ": shown once empty");
            compare(form(name.replace("_field", "")), "", "the form holds the empty text, not the hint");
        }
    }

    function test_description_text() {
        const tabs = make(3, 1000, 1400);
        const description = part(tabs, "incoming_text");
        const source = tabs.current_page.incoming_text;
        compare(description.text, source);
        compare(description.textFormat, Text.MarkdownText);
        compare(utf8_length(source), 354);
        const paragraphs = source.split("\n\n");
        compare(paragraphs, [
            "Incoming OSC:",
            "`/deck/select` (arg 0\u20134) \u2014 switch the live deck, 0 clears it",
            "`/deck/select_b` (arg 0\u20134) \u2014 the deck Timecode B follows, 0 turns it off",
            "`/deck/record_cue` (arg 1\u20134) \u2014 record a cue at that deck's position",
            "`/deck/add_to_setlist` (arg 1\u20134) \u2014 add that deck's track to the setlist",
            "`/live` (arg 1 or 0) \u2014 go live, or come off",
        ]);
        // Qt's Markdown reader makes six paragraphs, each address an inline code run.
        const shown = fixture.markdown_paragraphs(source); // qmllint disable unqualified
        compare(shown.length, 6);
        for (let k = 1; k < 6; ++k) {
            verify(shown[k][0].code, "paragraph " + k + " starts with code");
            verify(shown[k][0].text.startsWith("/"), "paragraph " + k);
            verify(!shown[k][1].code);
        }

        // Narrower, it wraps onto more lines and the rows below move down.
        const wide_height = description.height;
        const wide_y = part(tabs, "osc_receiver_ip_label").y;
        compare(description.height, Math.ceil(description.implicitHeight));
        const narrow = make(3, 400, 1400);
        const narrow_text = T.find(narrow.current_page, "incoming_text");
        verify(narrow_text.height > wide_height, "more lines");
        compare(T.find(narrow.current_page, "osc_receiver_ip_label").y, wide_y + narrow_text.height - wide_height);
    }

    // NDI page

    function test_ndi_page_shows_a_fresh_settings_file() {
        fixture.fill_default_form(test_case.addresses); // qmllint disable unqualified
        const tabs = make(4, 1000, 1400);
        compare(part(tabs, "ndi_enabled_row").toggle.label, "Disabled");
        compare(part(tabs, "ndi_frame_rate_field").text, "30");
        compare(part(tabs, "ndi_full_ui_row").toggle.label, "Enabled");
        compare(part(tabs, "ndi_window_seconds_field").text, "4");
        for (const name of ["ndi_frame_rate_field", "ndi_window_seconds_field"])
            compare(part(tabs, name).placeholderText, "", name);
        compare(part(tabs, "ndi_enabled_row").label.verticalAlignment, Text.AlignVCenter);
        compare(part(tabs, "ndi_full_ui_row").label.verticalAlignment, Text.AlignVCenter);
    }

    function test_ndi_toggles_flip_only_their_field() {
        const tabs = make(4, 1000, 1400);
        const texts = [form("ndi_frame_rate"), form("ndi_window_seconds")];
        mouseClick(part(tabs, "ndi_enabled_row").toggle);
        compare(form("ndi_enabled"), true);
        compare(form("ndi_full_ui"), true, "the other toggle stays");
        mouseClick(part(tabs, "ndi_full_ui_row").toggle);
        compare(form("ndi_full_ui"), false);
        compare(form("ndi_enabled"), true);
        compare([form("ndi_frame_rate"), form("ndi_window_seconds")], texts, "the texts stay");
        mouseClick(part(tabs, "ndi_enabled_row").toggle);
        compare(form("ndi_enabled"), false, "two clicks restore it");
    }

    function test_ndi_fields() {
        const tabs = make(4, 1000, 1400);
        const rate = part(tabs, "ndi_frame_rate_field");
        retype(rate, " 2x");
        compare(form("ndi_frame_rate"), " 2x", "the frame rate takes any text");
        const window = part(tabs, "ndi_window_seconds_field");
        window.selectAll();
        type_into(window, [Qt.Key_Minus, Qt.Key_2, Qt.Key_Space, Qt.Key_S, Qt.Key_Period, Qt.Key_5, Qt.Key_Period]);
        compare(window.text, "-2.5", "a blank, a letter and a second point are refused");
        compare(form("ndi_window_seconds"), "-2.5");
        paste_into(window, "2s");
        compare(window.text, "-2.5", "a paste that is no number inserts nothing");
    }

    function test_apply_converts_the_ndi_texts_data() {
        return [
            { tag: "rate nan", field: "ndi_frame_rate", text: "nan", key: "ndi_frame_rate", value: 30 },
            { tag: "rate abc", field: "ndi_frame_rate", text: "abc", key: "ndi_frame_rate", value: 30 },
            { tag: "rate empty", field: "ndi_frame_rate", text: "", key: "ndi_frame_rate", value: 30 },
            { tag: "rate with a blank", field: "ndi_frame_rate", text: " 25", key: "ndi_frame_rate", value: 30 },
            { tag: "rate 29.97", field: "ndi_frame_rate", text: "29.97", key: "ndi_frame_rate", value: 29.97 },
            { tag: "rate 0", field: "ndi_frame_rate", text: "0", key: "ndi_frame_rate", value: 0 },
            { tag: "rate -5", field: "ndi_frame_rate", text: "-5", key: "ndi_frame_rate", value: -5 },
            { tag: "window with blanks", field: "ndi_window_seconds", text: " 2.5 ", key: "ndi_window_seconds",
              value: 2.5 },
            { tag: "window 0", field: "ndi_window_seconds", text: "0", key: "ndi_window_seconds", value: 4 },
            { tag: "window empty", field: "ndi_window_seconds", text: "", key: "ndi_window_seconds", value: 4 },
            { tag: "window -2", field: "ndi_window_seconds", text: "-2", key: "ndi_window_seconds", value: 4 },
            { tag: "window 0.5", field: "ndi_window_seconds", text: "0.5", key: "ndi_window_seconds", value: 0.5 },
        ];
    }

    function test_apply_converts_the_ndi_texts(data) {
        SettingsWindowGlobals.settings_form.set_field(data.field, data.text);
        const tabs = make(4, 1000, 1400);
        compare(part(tabs, data.field + "_field").text, data.text);
        fuzzyCompare(fixture.collected_settings()[data.key], data.value, 1e-9); // qmllint disable unqualified
    }

    // Link/TCNet page

    // Link meets its peers on the local network: the page says so when no address but loopback is listed.
    function test_link_page_says_when_there_is_no_lan_address() {
        const tabs = make(5, 1000, 1400);
        verify(!part(tabs, "link_no_lan_hint"), "a LAN address is listed");
        const separator = part(tabs, "tcnet_separator");
        const below = separator.y;
        for (const addresses of [[], ["127.0.0.1"], ["127.0.1.1", "127.0.0.1"]]) {
            tabs.interface_addresses = addresses;
            tabs.current_page.content_column.force_layout();
            const hint = part(tabs, "link_no_lan_hint");
            verify(hint && hint.visible, JSON.stringify(addresses));
            compare(hint.text, "Link needs an address on the local network; this machine has none, so Link finds no peers.");
            verify(hint.implicitHeight > 0);
            verify(separator.y >= below + Math.ceil(hint.implicitHeight), "the hint takes its room");
        }
        tabs.interface_addresses = ["127.0.0.1", "169.254.3.4"];
        tabs.current_page.content_column.force_layout();
        verify(!part(tabs, "link_no_lan_hint"));
        compare(separator.y, below, "no room when hidden");
    }

    function test_link_toggles_flip_only_their_field() {
        const tabs = make(5, 1000, 1400);
        mouseClick(part(tabs, "ableton_link_enabled_row").toggle);
        compare([form("ableton_link_enabled"), form("tcnet_enabled"), form("tcnet_bind_address")], [true, false, "10.0.0.5"]);
        mouseClick(part(tabs, "tcnet_enabled_row").toggle);
        compare([form("ableton_link_enabled"), form("tcnet_enabled"), form("tcnet_bind_address")], [true, true, "10.0.0.5"]);
        mouseClick(part(tabs, "ableton_link_enabled_row").toggle);
        compare([form("ableton_link_enabled"), form("tcnet_enabled")], [false, true], "two clicks restore it");
        compare(part(tabs, "tcnet_enabled_row").toggle.label, "Enabled");
        const selector = part(tabs, "tcnet_bind_address_selector");
        compare(selector.current_text, "10.0.0.5 (wlan0)");
        compare(String(selector.background), "#282828");
        selector.pick(0);
        compare(form("tcnet_bind_address"), "192.0.2.10");
        compare(form("tcnet_bind_address_index"), 1, "the index is the opener's");
    }

    function test_only_loopback_offers_no_rows_and_keeps_the_address() {
        T.fill(SettingsWindowGlobals.settings_form, { tcnet_bind_address: "192.168.9.9", tcnet_bind_address_index: -1,
                                                     osc_receiver_ip: "192.168.9.8", osc_receiver_ip_index: -1 });
        for (const [tab, name, field] of [[5, "tcnet_bind_address_selector", "tcnet_bind_address"],
                                          [3, "osc_receiver_ip_selector", "osc_receiver_ip"]]) {
            const tabs = make(tab, 1000, 1400);
            tabs.interface_labels = [];
            tabs.interface_addresses = [];
            const selector = part(tabs, name);
            compare(selector.option_count, 0, name);
            compare(selector.current_text, form(field), name + ": the stored address shown");
            mouseClick(selector, 20, 10);
            compare(selector.popup_height, 0, "an empty list");
            WindowGlobals.popups.close_all();
            compare(form(field), field === "tcnet_bind_address" ? "192.168.9.9" : "192.168.9.8");
            compare(fixture.collected_settings()[field], form(field), "Apply keeps the stored address"); // qmllint disable unqualified
        }
    }

    // Accessibility

    function test_accessible_elements_in_tree_order_data() {
        return [
            { tag: "OSC", tab: 3, texts: ["Enable OSC", "Disabled", "OSC Listen Address", "192.0.2.10 (eth0)",
                                           "OSC Listen Port", "OSC Send Address", "OSC Send Port", "Enable MA3 OSC",
                                           "Disabled", "MA3 Send Address", "MA3 Send Port", "MA3 OSC Base",
                                           "MA3 Command Template"],
              edits: ["8000", "127.0.0.1", "9000", "127.0.0.1", "8000", "/gma3/cmd", "Master 3.1 at BPM $BPM"],
              hints: ["", "127.0.0.1", "", "", "", "/gma3/cmd", "Master 3.1 at BPM $BPM"] },
            { tag: "NDI", tab: 4, texts: ["Enable NDI", "Disabled", "NDI Frame Rate", "Full Monitor UI", "Enabled",
                                          "NDI Waveform Window (seconds)"],
              edits: ["30", "4"], hints: ["", ""] },
            { tag: "Link/TCNet", tab: 5, texts: ["Enable Link", "Disabled", "Enable TCNet (Resolume)", "Disabled",
                                                 "TCNet Bind Address", "10.0.0.5 (wlan0)"],
              edits: [], hints: [] },
        ];
    }

    function test_accessible_elements_in_tree_order(data) {
        const tabs = make(data.tab, 1000, 1400);
        const elements = fixture.accessible_elements(tabs.current_page); // qmllint disable unqualified
        const texts = elements.filter(e => e.role === Accessible.StaticText);
        const edits = elements.filter(e => e.role === Accessible.EditableText);
        compare(texts.length + edits.length, elements.length, "only texts and text inputs");
        compare(texts.map(e => e.name), data.texts);
        compare(edits.map(e => e.value), data.edits);
        compare(edits.map(e => e.description), data.hints, "the placeholders");
        // Qt 6.4 lets assistive technology move the focus to any text; nothing else is offered.
        for (const e of texts)
            compare(e.actions.filter(action => action !== "SetFocus"), [], e.name + " offers no action");
        // The elements' order is that of the column: each text input right after its label.
        const order = elements.map(e => e.object.objectName);
        for (const e of edits) {
            const at = order.indexOf(e.object.objectName);
            compare(order[at - 1], e.object.objectName.replace("_field", "_label"));
        }
    }

    function test_set_value_edits_as_typing_does() {
        const tabs = make(3, 1000, 1400);
        const edit = part(tabs, "osc_sender_port_field");
        SettingsWindowGlobals.settings_form.pending_changes = false;
        verify(fixture.set_accessible_value(edit, "9100")); // qmllint disable unqualified
        compare(edit.text, "9100");
        compare(form("osc_sender_port"), "9100", "the row's edit ran");
        verify(SettingsWindowGlobals.settings_form.pending_changes);
        // The input type is not asked: a text typing could not give is stored as set, and Apply reads
        // it as it reads any port that is no number.
        verify(fixture.set_accessible_value(edit, "91a"));
        compare(edit.text, "91a");
        compare(form("osc_sender_port"), "91a");
        compare(fixture.collected_settings().osc_sender_port, 9000); // qmllint disable unqualified
        // A text field of any text takes it whole.
        verify(fixture.set_accessible_value(part(tabs, "ma3_cmd_string_field"), " Go $BPM "));
        compare(form("ma3_cmd_string"), " Go $BPM ");
        // Text set by code is no edit: the form keeps its value.
        edit.text = "1234";
        compare(form("osc_sender_port"), "91a");
        // NDI: the decimal field takes what typing would refuse too.
        const ndi = make(4, 1000, 1400);
        const window = T.find(ndi.current_page, "ndi_window_seconds_field");
        verify(fixture.set_accessible_value(window, "0.75"));
        compare(form("ndi_window_seconds"), "0.75");
        verify(fixture.set_accessible_value(window, "2s"));
        compare(window.text, "2s");
        compare(form("ndi_window_seconds"), "2s");
        compare(fixture.collected_settings().ndi_window_seconds, 4);
        verify(fixture.set_accessible_value(T.find(ndi.current_page, "ndi_frame_rate_field"), "50"));
        compare(form("ndi_frame_rate"), "50");
    }

    // The picture

    function pixel_at(frame, item, root, dx, dy) {
        const at = item.mapToItem(root, dx, dy);
        return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    function test_osc_page_screenshot() {
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        win.current_tab = 3;
        waitForRendering(win.contentItem);
        wait(200);
        const root = win.contentItem;
        const page = win.tabs.current_page;
        compare(page.objectName, "SettingsOscPage");
        const frame = grabImage(root);
        compare([frame.width, frame.height], [700, 600]);

        // The separator's row of pixels, across the column.
        const separator = T.find(page, "ma3_separator");
        compare(separator.height, 1);
        for (const dx of [0, separator.width / 2, separator.width - 1])
            compare(pixel_at(frame, separator, root, dx, 0), "#5a5a5a", "separator at " + dx);
        // Each label in view is drawn in #c8c8c8: some pixel inside its text is exactly that.
        const label_names = osc_children.filter(name => name.endsWith("_label"));
        let seen = 0;
        for (const name of label_names) {
            const label = T.find(page, name);
            compare(String(label.color), "#c8c8c8", name);
            if (label.mapToItem(root, 0, label.text_height).y > 600)
                continue;
            ++seen;
            let hit = false;
            for (let y = 0; y < label.text_height && !hit; ++y) {
                for (let x = 0; x < label.text_width && !hit; ++x)
                    hit = pixel_at(frame, label, root, x, y) === "#c8c8c8";
            }
            verify(hit, name + " drawn in #c8c8c8");
        }
        verify(seen >= 4, "the labels above the fold");
        const texts = label_names.map(name => T.find(page, name).text);
        compare(texts, ["OSC Listen Address", "OSC Listen Port", "OSC Send Address", "OSC Send Port",
                        "MA3 Send Address", "MA3 Send Port", "MA3 OSC Base", "MA3 Command Template"]);
        compare(T.find(page, "osc_enabled_row").text, "Enable OSC");
        compare(T.find(page, "ma3_enabled_row").text, "Enable MA3 OSC");
        compare(T.find(page, "osc_sender_ip_field").text, "127.0.0.1");
        frame.save(fixture.output_path("settings_osc_page.png")); // qmllint disable unqualified
    }
}
