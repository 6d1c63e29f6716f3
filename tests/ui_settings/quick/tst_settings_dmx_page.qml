// The DMX page: its rows and layout (the page column, the labelled rows, the number rows with their
// equal gaps), the fonts at each scale, what each switch and selector shows and edits, the number
// fields held in their ranges while typed, set by assistive technology (any text) and in the handlers
// themselves, what Apply makes of the texts, what assistive technology sees, and the page's picture.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsDmxPage"
    width: 1500
    height: 1000
    visible: true
    when: windowShown

    readonly property int dmx_tab: 6

    // The children of the content column, top to bottom.
    readonly property var dmx_children: [
        "artnet_header", "artnet_enabled_row", "artnet_bind_address_selector", "artnet_control_enabled_row",
        "artnet_listen_address_selector", "artnet_numbers_row", "dmx_section_gap", "sacn_header",
        "sacn_control_enabled_row", "sacn_listen_address_selector", "sacn_numbers_row",
    ]
    readonly property var toggle_rows: [
        ["artnet_enabled_row", "artnet_enabled"], ["artnet_control_enabled_row", "artnet_control_enabled"],
        ["sacn_control_enabled_row", "sacn_control_enabled"],
    ]
    readonly property var selectors: [
        ["artnet_bind_address_selector", "artnet_bind_address"],
        ["artnet_listen_address_selector", "artnet_listen_address"],
        ["sacn_listen_address_selector", "sacn_listen_address"],
    ]
    // Each number field: its form field, its handler, its width.
    readonly property var numbers: [
        ["artnet_subnet_edit", "artnet_control_subnet", "edit_setting_artnet_control_subnet", 60],
        ["artnet_universe_edit", "artnet_control_universe", "edit_setting_artnet_control_universe", 60],
        ["artnet_channel_edit", "artnet_control_channel", "edit_setting_artnet_control_channel", 60],
        ["sacn_universe_edit", "sacn_universe", "edit_setting_sacn_universe", 80],
        ["sacn_channel_edit", "sacn_channel", "edit_setting_sacn_channel", 60],
    ]

    Component {
        id: tabs_component
        SettingsTabs {
            interface_labels: ["192.0.2.10 (eth0)", "10.0.0.5 (wlan0)"]
            interface_addresses: ["192.0.2.10", "10.0.0.5"]
        }
    }

    // The page on a container that counts its form writes.
    Component {
        id: counting_tabs_component
        QtObject {
            property var interface_labels: ["192.0.2.10 (eth0)", "10.0.0.5 (wlan0)"]
            property var interface_addresses: ["192.0.2.10", "10.0.0.5"]
            property int writes: 0
            function edit_form(field, value) {
                ++writes;
                SettingsWindowGlobals.settings_form.set_field(field, value);
            }
        }
    }
    Component {
        id: page_component
        SettingsDmxPage {}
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
            artnet_enabled: false, artnet_bind_address: "192.0.2.10", artnet_bind_address_index: 0,
            artnet_control_enabled: false, artnet_listen_address: "10.0.0.5", artnet_listen_address_index: 1,
            artnet_control_subnet: "0", artnet_control_universe: "0", artnet_control_channel: "0",
            sacn_control_enabled: false, sacn_listen_address: "192.0.2.10", sacn_listen_address_index: 0,
            sacn_universe: "1", sacn_channel: "0" });
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1.0;
    }

    // The settings panel w x h on the DMX tab: its page is 70 % of w wide and h high.
    function make(w, h) {
        const tabs = createTemporaryObject(tabs_component, test_case, { width: w, height: h, current_tab: dmx_tab });
        verify(tabs);
        waitForRendering(tabs);
        layout(tabs);
        return tabs;
    }

    // The page alone, on a container that counts its form writes.
    function make_counted(counting) {
        const page = createTemporaryObject(page_component, test_case, { tabs: counting, width: 700, height: 900 });
        verify(page);
        waitForRendering(page);
        page.content_column.force_layout();
        return page;
    }

    function layout(tabs) {
        tabs.current_page.content_column.force_layout();
        for (const row of ["artnet_numbers_row", "sacn_numbers_row"])
            part(tabs, row).force_layout();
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

    function clear(field) {
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Backspace);
    }

    function apply_value(field) {
        return fixture.collected_settings()[field]; // qmllint disable unqualified
    }

    // Page column and rows

    function test_rows_stack_from_the_top() {
        const tabs = make(1000, 1400);
        const column = tabs.current_page.content_column;
        compare(column.children.length, dmx_children.length);
        let y = 10;
        let minimum = 0;
        for (let k = 0; k < dmx_children.length; ++k) {
            const item = part(tabs, dmx_children[k]);
            verify(item, dmx_children[k]);
            verify(column.children[k] === item, dmx_children[k] + " is child " + k);
            compare(item.x, 10, dmx_children[k]);
            compare(item.width, column.width - 20, dmx_children[k]);
            compare(item.y, y, dmx_children[k] + " starts 10 below the child before");
            y += item.height + 10;
            minimum += item.height;
        }
        compare(part(tabs, "dmx_section_gap").height, 0, "the gap between the sections never grows");
        const numbers_row = part(tabs, "artnet_numbers_row");
        compare(part(tabs, "sacn_header").y, numbers_row.y + numbers_row.height + 20, "two spacings");
        compare(column.minimum_height, minimum + 120);
        compare(column.height, 1400, "the column fills the page; the rest stays empty below");
        verify(!part(tabs, "vertical_bar").visible);
        verify(!part(tabs, "horizontal_bar").visible);
        compare(tabs.current_page.scroll_view.contentY, 0);
    }

    function test_bars_only_below_the_minimum_size() {
        let tabs = make(1000, 300);
        let page = tabs.current_page;
        verify(part(tabs, "vertical_bar").visible, "shorter than the column");
        verify(!part(tabs, "horizontal_bar").visible);
        compare(page.scroll_view.contentHeight, page.content_column.minimum_height);
        compare(part(tabs, "dmx_section_gap").height, 0);

        tabs = make(200, 1400);
        page = tabs.current_page;
        verify(page.width < page.content_column.minimum_width);
        verify(part(tabs, "horizontal_bar").visible, "narrower than the widest row");
        verify(!part(tabs, "vertical_bar").visible);
        const row = part(tabs, "artnet_enabled_row");
        compare(page.content_column.minimum_width, row.label.text_width + row.toggle.text_width + 20,
                "the widest row sets the minimum");
    }

    function test_labelled_rows_put_the_toggle_at_the_right() {
        const tabs = make(1000, 1400);
        for (const [name] of toggle_rows) {
            const row = part(tabs, name);
            compare(row.toggle.width, 60, name);
            compare(row.toggle.x, row.width - 60, name);
            compare(row.label.x, 0, name);
            compare(row.label.width, row.width - 60, name);
            compare(row.height, Math.max(row.label.text_height, 25), name);
            compare(row.label.verticalAlignment, Text.AlignVCenter, name);
        }
    }

    function test_number_rows_keep_their_columns_and_share_the_gaps_data() {
        return [{ tag: "700 wide", w: 1000 }, { tag: "980 wide", w: 1400 }];
    }

    function test_number_rows_keep_their_columns_and_share_the_gaps(data) {
        const tabs = make(data.w, 1400);
        const row = part(tabs, "artnet_numbers_row");
        const subnet = part(tabs, "artnet_subnet_column");
        const universe = part(tabs, "artnet_universe_column");
        const channel = part(tabs, "artnet_channel_column");
        const gap_a = part(tabs, "artnet_numbers_gap_a");
        const gap_b = part(tabs, "artnet_numbers_gap_b");
        compare(row.width, tabs.current_page.width - 20);
        compare(subnet.x, 0, "Subnet at the left end");
        compare(channel.x + channel.width, row.width, "Channel at the right end");
        fuzzyCompare(gap_a.width, gap_b.width, 0.01);
        fuzzyCompare(universe.x, subnet.width + gap_a.width, 0.01);
        fuzzyCompare(gap_a.width, (row.width - subnet.width - universe.width - channel.width) / 2, 0.01);
        const sacn = part(tabs, "sacn_numbers_row");
        compare(part(tabs, "sacn_universe_column").x, 0);
        const sacn_channel = part(tabs, "sacn_channel_column");
        compare(sacn_channel.x + sacn_channel.width, sacn.width);
        // The columns do not widen with the window; each is as tall as its row.
        for (const [name, width] of [["artnet_subnet_column", 60], ["artnet_channel_column", 60],
                                     ["sacn_universe_column", 80], ["sacn_channel_column", 60]]) {
            const column = part(tabs, name);
            compare(column.width, Math.max(column.label.text_width, width), name);
            compare(column.edit.x, 0, name + ": the edit at the column's left edge");
            compare(column.edit.y, column.label.height + 10, name);
            compare(column.label.height, column.label.text_height, name);
            compare(column.height, column.parent.height, name);
        }
        if (data.w === 1400)
            verify(gap_a.width > (700 - 20 - subnet.width - universe.width - channel.width) / 2, "the gaps grew");
    }

    function test_fonts_follow_the_scale_and_the_edits_do_not_data() {
        return [
            { tag: "0.7", scale: 0.7, heading: 14, switch_label: 13, number_label: 11 },
            { tag: "1.0", scale: 1.0, heading: 20, switch_label: 18, number_label: 16 },
            { tag: "1.2", scale: 1.2, heading: 24, switch_label: 22, number_label: 19 },
        ];
    }

    function test_fonts_follow_the_scale_and_the_edits_do_not(data) {
        const tabs = make(1000, 1400);
        WindowGlobals.ui_scale.scale = data.scale;
        layout(tabs);
        for (const name of ["artnet_header", "sacn_header"]) {
            const heading = part(tabs, name);
            compare(heading.font.pixelSize, data.heading, name);
            compare(String(heading.color), "#e6e6e6", name);
            compare(heading.verticalAlignment, Text.AlignTop, name);
            compare(heading.height, heading.text_height, name);
        }
        for (const [name] of toggle_rows) {
            compare(part(tabs, name).label.font.pixelSize, data.switch_label, name);
            compare(String(part(tabs, name).label.color), "#c8c8c8", name);
        }
        for (const [edit_name, , , width] of numbers) {
            const label = part(tabs, edit_name.replace("_edit", "_label"));
            compare(label.font.pixelSize, data.number_label, label.objectName);
            compare(String(label.color), "#c8c8c8", label.objectName);
            const edit = part(tabs, edit_name);
            compare(edit.width, width, edit_name + " keeps its width");
            verify(edit.height >= 32, edit_name);
        }
        // Fixed texts: no scale changes their wording.
        compare([part(tabs, "artnet_header").text, part(tabs, "sacn_header").text], ["Artnet", "SACN Control"]);
        compare(part(tabs, "artnet_channel_label").text, "Channel");
    }

    function test_a_label_wider_than_its_edit_widens_its_column() {
        const tabs = make(1000, 1400);
        WindowGlobals.ui_scale.scale = 1.2;
        layout(tabs);
        const column = part(tabs, "artnet_universe_column");
        verify(column.label.text_width > 60, "\"Universe\" at 19 px is wider than its edit");
        compare(column.width, column.label.text_width);
        compare(column.edit.width, 60);
        compare(column.edit.x, 0);
    }

    // Switches and selectors

    function test_each_switch_flips_only_its_flag() {
        const tabs = make(1000, 1400);
        for (const [row_name, field] of toggle_rows) {
            const row = part(tabs, row_name);
            const others = toggle_rows.filter(r => r[1] !== field).map(r => form(r[1]));
            compare(row.toggle.label, "Disabled", row_name);
            mouseClick(row.toggle);
            compare(form(field), true, field);
            compare(row.toggle.label, "Enabled", row_name);
            compare(toggle_rows.filter(r => r[1] !== field).map(r => form(r[1])), others, "the other flags stay");
            mouseClick(row.toggle);
            compare(form(field), false, field + ": two clicks restore it");
            compare(row.toggle.label, "Disabled");
        }
        SettingsWindowGlobals.settings_form.set_field("sacn_control_enabled", true);
        compare(part(tabs, "sacn_control_enabled_row").toggle.label, "Enabled", "the toggle follows the form");
    }

    function test_with_every_switch_off_everything_still_edits_the_form() {
        const tabs = make(1000, 1400);
        for (const [row_name, field] of toggle_rows)
            compare(form(field), false, field);
        for (const [name, field] of selectors) {
            const selector = part(tabs, name);
            verify(selector.enabled && selector.visible, name);
            selector.pick(1);
            compare(form(field), "10.0.0.5", name);
        }
        for (const [name, field] of numbers.map(n => [n[0], n[1]])) {
            const edit = part(tabs, name);
            verify(edit.enabled && edit.visible && !edit.readOnly, name);
            edit.selectAll();
            type_into(edit, [Qt.Key_7]);
            compare(form(field), "7", name);
        }
        compare([apply_value("artnet_control_channel"), apply_value("sacn_universe"), apply_value("sacn_channel")],
                [7, 7, 7], "Apply saves them with the switches off");
        compare(apply_value("artnet_listen_address"), "10.0.0.5");
    }

    function test_a_pick_in_one_selector_leaves_the_others() {
        const tabs = make(1000, 1400);
        compare(part(tabs, "artnet_bind_address_selector").current_text, "192.0.2.10 (eth0)");
        compare(part(tabs, "artnet_listen_address_selector").current_text, "10.0.0.5 (wlan0)");
        compare(part(tabs, "sacn_listen_address_selector").current_text, "192.0.2.10 (eth0)");
        for (const [name, field] of selectors) {
            const selector = part(tabs, name);
            compare(String(selector.background), "#282828", name);
            compare(selector.options, tabs.interface_labels, name + " offers the interfaces");
            const others = selectors.filter(s => s[1] !== field).map(s => form(s[1]));
            const index_field = field + "_index";
            const index = form(index_field);
            selector.pick(selector.current_index === 0 ? 1 : 0);
            verify(form(field) === "10.0.0.5" || form(field) === "192.0.2.10", "the bare address");
            compare(selectors.filter(s => s[1] !== field).map(s => form(s[1])), others, name + " leaves the others");
            compare(form(index_field), index, "the index is the opener's");
            selector.pick(selector.current_index);
            compare(apply_value(field), form(field), "picking the current row stores it again");
        }
        tabs.current_page.edit_setting_sacn_listen_address(2);
        compare(form("sacn_listen_address"), "", "a row past the addresses stores the empty text");
        tabs.current_page.edit_setting_artnet_bind_address(-1);
        compare(form("artnet_bind_address"), "");
    }

    function test_an_address_no_interface_carries_shows_itself_and_is_kept() {
        T.fill(SettingsWindowGlobals.settings_form, {
            artnet_bind_address: "192.168.9.1", artnet_bind_address_index: -1,
            artnet_listen_address: "192.168.9.2", artnet_listen_address_index: -1,
            sacn_listen_address: "192.168.9.3", sacn_listen_address_index: -1 });
        const tabs = make(1000, 1400);
        for (const [name, field] of selectors) {
            compare(part(tabs, name).current_index, -1, name + " is on no row");
            compare(part(tabs, name).current_text, form(field), name + " shows the stored address");
            compare(apply_value(field), form(field), field + ": Apply keeps the stored address");
        }
        compare(apply_value("sacn_listen_address"), "192.168.9.3");
        // With no interface at all the selectors offer nothing and the form keeps its addresses.
        tabs.interface_labels = [];
        tabs.interface_addresses = [];
        for (const [name, field] of selectors) {
            compare(part(tabs, name).option_count, 0, name);
            compare(apply_value(field), form(field));
        }
    }

    function test_leaving_the_tab_and_coming_back_rebuilds_the_page() {
        const tabs = make(1000, 300);
        const page = tabs.current_page;
        const edit = part(tabs, "sacn_channel_edit");
        clear(edit);
        type_into(edit, [Qt.Key_9]);
        part(tabs, "artnet_listen_address_selector").pick(0);
        page.scroll_view.contentY = 40;
        tabs.current_tab = 3;
        tabs.current_tab = dmx_tab;
        verify(tabs.current_page !== page, "a new page");
        layout(tabs);
        compare(tabs.current_page.scroll_view.contentY, 0, "scrolled to the top");
        compare(part(tabs, "sacn_channel_edit").text, "9", "the unapplied edit, from the form");
        compare(part(tabs, "artnet_listen_address_selector").current_text, "10.0.0.5 (wlan0)",
                "the selector shows the opener's row again");
        compare(apply_value("artnet_listen_address"), "192.0.2.10", "Apply stores the pick");
    }

    // Number fields

    function test_typing_holds_the_numbers_in_range_data() {
        return [
            { tag: "513", edit: "artnet_subnet_edit", field: "artnet_control_subnet", keys: "513",
              shown: ["5", "51", "512"], apply: 512 },
            { tag: "600 digit by digit", edit: "artnet_universe_edit", field: "artnet_control_universe",
              keys: "600", shown: ["6", "60", "512"], apply: 512 },
            { tag: "512 stays", edit: "artnet_channel_edit", field: "artnet_control_channel", keys: "512",
              shown: ["5", "51", "512"], apply: 512 },
            { tag: "0512 stays", edit: "artnet_channel_edit", field: "artnet_control_channel", keys: "0512",
              shown: ["0", "05", "051", "0512"], apply: 512 },
            { tag: "twenty nines", edit: "sacn_channel_edit", field: "sacn_channel", keys: "99999999999999999999",
              shown: ["9", "99", "512", "512", "512"], apply: 512 },
            { tag: "sACN universe 0", edit: "sacn_universe_edit", field: "sacn_universe", keys: "0", shown: ["1"],
              apply: 1 },
            { tag: "sACN universe 64000", edit: "sacn_universe_edit", field: "sacn_universe", keys: "64000",
              shown: ["6", "64", "640", "6400", "63999"], apply: 63999 },
            { tag: "sACN universe 63999", edit: "sacn_universe_edit", field: "sacn_universe", keys: "63999",
              shown: ["6", "63", "639", "6399", "63999"], apply: 63999 },
        ];
    }

    function test_typing_holds_the_numbers_in_range(data) {
        const tabs = make(1000, 1400);
        const edit = part(tabs, data.edit);
        clear(edit);
        for (let k = 0; k < data.keys.length; ++k) {
            type_into(edit, [data.keys[k]]);
            const shown = data.shown[Math.min(k, data.shown.length - 1)];
            compare(edit.text, shown, "after " + data.keys.slice(0, k + 1));
            compare(form(data.field), shown, "the form holds what the field shows");
        }
        compare(apply_value(data.field), data.apply);
    }

    function test_edits_inside_the_text() {
        const tabs = make(1000, 1400);
        const universe = part(tabs, "sacn_universe_edit");
        // A 0 typed in front of 5 gives 05, which stays; Apply reads 5.
        clear(universe);
        type_into(universe, [Qt.Key_5]);
        universe.cursorPosition = 0;
        type_into(universe, [Qt.Key_0]);
        compare(universe.text, "05");
        compare(form("sacn_universe"), "05");
        compare(apply_value("sacn_universe"), 5);
        // Deleting the 1 of 10 leaves 0, which becomes 1.
        clear(universe);
        type_into(universe, [Qt.Key_1, Qt.Key_0]);
        universe.cursorPosition = 1;
        type_into(universe, [Qt.Key_Backspace]);
        compare(universe.text, "1");
        compare(form("sacn_universe"), "1");
        // 00 pasted becomes 1.
        clear(universe);
        paste_into(universe, "00");
        compare(universe.text, "1");
        compare(form("sacn_universe"), "1");
        // A letter, a sign, a point or a blank is refused and the form is not written.
        const channel = part(tabs, "artnet_channel_edit");
        clear(channel);
        type_into(channel, [Qt.Key_7, Qt.Key_A, Qt.Key_Minus, Qt.Key_Period, Qt.Key_Space]);
        compare(channel.text, "7");
        compare(form("artnet_control_channel"), "7");
        paste_into(channel, "7a");
        compare(channel.text, "7", "a paste holding a letter inserts nothing");
    }

    function test_an_emptied_field_stays_empty() {
        const tabs = make(1000, 1400);
        for (const [name, field] of numbers.map(n => [n[0], n[1]])) {
            const edit = part(tabs, name);
            clear(edit);
            compare(edit.text, "", name + " is left empty");
            compare(form(field), "", field + " holds the empty text");
            compare(apply_value(field), field === "sacn_universe" ? 1 : 0, field + " on Apply");
        }
    }

    // The handlers' whole table, for texts that reach them by other ways than typing: the line edit
    // holds the text, then raises edited with it. `apply` is what Apply makes of the text left.
    function test_handlers_hold_any_text_in_range_data() {
        const rows = [];
        const art = [
            ["-1", "0", 0], ["-0.5", "0", 0], ["-0", "-0", 0], ["512.00001", "512.00001", 0], ["512.0001", "512", 512],
            ["nan", "nan", 0], ["abc", "abc", 0], ["0x10", "0x10", 0], ["5.5", "5.5", 0], ["+5", "+5", 5],
            ["512.5", "512", 512], ["1e3", "512", 512], ["1e39", "512", 512], ["inf", "512", 512],
            ["Infinity", "512", 512], ["-inf", "0", 0], [" 7", " 7", 0], ["1a", "1a", 0],
        ];
        for (const [edit, field, handler] of numbers.filter(n => n[1] !== "sacn_universe")) {
            for (const [text, kept, apply] of art)
                rows.push({ tag: field + " " + text, edit: edit, field: field, handler: handler, text: text,
                            kept: kept, apply: apply });
        }
        for (const [text, kept, apply] of [["-1", "1", 1], ["0.5", "1", 1], ["abc", "1", 1], ["0x10", "1", 1],
                                           ["-", "1", 1], ["1a", "1", 1], ["63999.5", "63999", 63999],
                                           ["1.5", "1.5", 1], ["nan", "nan", 1], ["70000", "63999", 63999]]) {
            rows.push({ tag: "sacn_universe " + text, edit: "sacn_universe_edit", field: "sacn_universe",
                        handler: "edit_setting_sacn_universe", text: text, kept: kept, apply: apply });
        }
        return rows;
    }

    function test_handlers_hold_any_text_in_range(data) {
        const counting = createTemporaryObject(counting_tabs_component, test_case);
        const page = make_counted(counting);
        const edit = T.find(page, data.edit);
        edit.text = data.text;
        page[data.handler](data.text);
        compare(edit.text, data.kept, "the field");
        compare(form(data.field), data.kept, "the form");
        compare(counting.writes, 1, "one form write");
        compare(apply_value(data.field), data.apply, "Apply");
    }

    function test_every_handler_call_writes_the_form_once() {
        const counting = createTemporaryObject(counting_tabs_component, test_case);
        const page = make_counted(counting);
        const edit = T.find(page, "artnet_subnet_edit");
        let writes = 0;
        for (const text of ["513", "513", "512", "", "", "7"]) {
            edit.text = text;
            page.edit_setting_artnet_control_subnet(text);
            compare(counting.writes, ++writes, "\"" + text + "\": also when the stored text does not change");
        }
        // Typing: one write per key that reaches the handler, none for a refused one.
        edit.forceActiveFocus();
        edit.selectAll();
        for (const key of [Qt.Key_6, Qt.Key_A, Qt.Key_0, Qt.Key_0])
            keyClick(key);
        compare(edit.text, "512");
        writes += 3;
        compare(counting.writes, writes);
        for (const [row] of toggle_rows) {
            mouseClick(T.find(page, row).toggle);
            compare(counting.writes, ++writes, row);
        }
        for (const [name] of selectors) {
            T.find(page, name).pick(0);
            compare(counting.writes, ++writes, name);
        }
    }

    function test_set_value_edits_as_typing_does_data() {
        return [
            { tag: "513", edit: "artnet_subnet_edit", field: "artnet_control_subnet", text: "513", kept: "512" },
            { tag: "0512", edit: "artnet_universe_edit", field: "artnet_control_universe", text: "0512",
              kept: "0512" },
            { tag: "twenty nines", edit: "artnet_channel_edit", field: "artnet_control_channel",
              text: "99999999999999999999", kept: "512" },
            { tag: "universe 0", edit: "sacn_universe_edit", field: "sacn_universe", text: "0", kept: "1" },
            { tag: "universe 00", edit: "sacn_universe_edit", field: "sacn_universe", text: "00", kept: "1" },
            { tag: "universe 64000", edit: "sacn_universe_edit", field: "sacn_universe", text: "64000",
              kept: "63999" },
            { tag: "channel 600", edit: "sacn_channel_edit", field: "sacn_channel", text: "600", kept: "512" },
            { tag: "channel empty", edit: "sacn_channel_edit", field: "sacn_channel", text: "", kept: "" },
            // The number input is not asked: what typing refuses reaches the handler (whose whole table
            // test_set_value_holds_any_text_in_range runs).
            { tag: "-1", edit: "artnet_subnet_edit", field: "artnet_control_subnet", text: "-1", kept: "0" },
            { tag: "nan", edit: "sacn_universe_edit", field: "sacn_universe", text: "nan", kept: "nan" },
            { tag: "+5", edit: "sacn_channel_edit", field: "sacn_channel", text: "+5", kept: "+5" },
        ];
    }

    function test_set_value_edits_as_typing_does(data) {
        const tabs = make(1000, 1400);
        const edit = part(tabs, data.edit);
        verify(fixture.set_accessible_value(edit, data.text)); // qmllint disable unqualified
        compare(edit.text, data.kept);
        compare(form(data.field), data.kept);
    }

    // The handlers' whole table again, each text set by assistive technology on the field: one form
    // write, the field and the form held as the handler holds them.
    function test_set_value_holds_any_text_in_range_data() {
        return test_handlers_hold_any_text_in_range_data();
    }

    function test_set_value_holds_any_text_in_range(data) {
        const counting = createTemporaryObject(counting_tabs_component, test_case);
        const page = make_counted(counting);
        const edit = T.find(page, data.edit);
        verify(edit.text !== data.text, "a text the field does not hold yet");
        verify(fixture.set_accessible_value(edit, data.text)); // qmllint disable unqualified
        compare(edit.text, data.kept, "the field");
        compare(form(data.field), data.kept, "the form");
        compare(counting.writes, 1, "one form write");
        compare(apply_value(data.field), data.apply, "Apply");
    }

    // Accessibility

    function test_accessible_elements_in_tree_order() {
        const tabs = make(1000, 1400);
        const elements = fixture.accessible_elements(tabs.current_page); // qmllint disable unqualified
        const texts = elements.filter(e => e.role === Accessible.StaticText);
        const edits = elements.filter(e => e.role === Accessible.EditableText);
        compare(texts.length + edits.length, elements.length, "only texts and text inputs");
        compare(texts.map(e => e.name), [
            "Artnet", "Enable Artnet Timecode Output", "Disabled", "192.0.2.10 (eth0)", "Enable Artnet Control",
            "Disabled", "10.0.0.5 (wlan0)", "Subnet", "Universe", "Channel", "SACN Control", "Enable SACN Control",
            "Disabled", "192.0.2.10 (eth0)", "Universe", "Channel",
        ]);
        compare(edits.map(e => e.value), ["0", "0", "0", "1", "0"]);
        compare(edits.map(e => e.description), ["", "", "", "", ""], "no placeholders");
        for (const e of texts)
            compare(e.actions.filter(action => action !== "SetFocus"), [], e.name + " offers no action");
        const order = elements.map(e => e.object.objectName);
        for (const e of edits) {
            const at = order.indexOf(e.object.objectName);
            compare(order[at - 1], e.object.objectName.replace("_edit", "_label"), "each edit after its label");
        }
    }

    // The picture

    function pixel_at(frame, item, root, dx, dy) {
        const at = item.mapToItem(root, dx, dy);
        return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    // Whether some pixel of the text is drawn exactly in `colour`.
    function drawn_in(frame, label, root, colour) {
        for (let y = 0; y < label.text_height; ++y) {
            for (let x = 0; x < label.text_width; ++x) {
                if (pixel_at(frame, label, root, x, y) === colour)
                    return true;
            }
        }
        return false;
    }

    function test_dmx_page_screenshot() {
        SettingsWindowGlobals.settings_form.set_field("artnet_control_enabled", true);
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        win.current_tab = dmx_tab;
        waitForRendering(win.contentItem);
        wait(200);
        const root = win.contentItem;
        const page = win.tabs.current_page;
        compare(page.objectName, "SettingsDmxPage");
        const frame = grabImage(root);
        compare([frame.width, frame.height], [700, 600]);

        const heading = T.find(page, "artnet_header");
        verify(drawn_in(frame, heading, root, "#e6e6e6"), "the heading drawn in #e6e6e6");
        const off = T.find(page, "artnet_enabled_row").toggle;
        const on = T.find(page, "artnet_control_enabled_row").toggle;
        compare([off.label, on.label], ["Disabled", "Enabled"]);
        compare(pixel_at(frame, off, root, 0, 0), "#c80000", "the off toggle's border");
        compare(pixel_at(frame, off, root, 3, 3), "#320000", "the off toggle's face");
        compare(pixel_at(frame, on, root, 0, 0), "#f5be41", "the on toggle's border");
        compare(pixel_at(frame, on, root, 3, 3), "#3d2f10", "the on toggle's face");
        const label = T.find(page, "artnet_subnet_label");
        verify(drawn_in(frame, label, root, "#c8c8c8"), "the number labels drawn in #c8c8c8");

        compare([heading.text, T.find(page, "sacn_header").text], ["Artnet", "SACN Control"]);
        compare([T.find(page, "artnet_enabled_row").text, T.find(page, "artnet_control_enabled_row").text,
                 T.find(page, "sacn_control_enabled_row").text],
                ["Enable Artnet Timecode Output", "Enable Artnet Control", "Enable SACN Control"]);
        compare(["artnet_subnet_label", "artnet_universe_label", "artnet_channel_label", "sacn_universe_label",
                 "sacn_channel_label"].map(name => T.find(page, name).text),
                ["Subnet", "Universe", "Channel", "Universe", "Channel"]);
        frame.save(fixture.output_path("settings_dmx_page.png")); // qmllint disable unqualified
    }
}
