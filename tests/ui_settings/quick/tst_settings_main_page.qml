// The Main page: its layout at several sizes and scales, what each control shows from the form and
// how each edit changes the form.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsMainPage"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: tabs_component
        SettingsTabs {
            app_version: "3.1.4"
            interface_labels: ["127.0.0.1", "192.168.1.20 (eth0)", "10.0.0.5 (wlan0)"]
            interface_addresses: ["127.0.0.1", "192.168.1.20", "10.0.0.5"]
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
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650", ip_index: 1, ip: "192.168.1.20", multicast_mode: 0,
                                encryption_key: "", global_timecode_offset: 0, fps: 0 });
        recorder.clear();
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        fixture.set_locale("en_US"); // qmllint disable unqualified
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

    // Types the keys one by one into a field, as the user does.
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

    function test_page_takes_70_percent_of_the_row() {
        for (const [w, page_width] of [[1000, 700], [400, 280], [800, 560]]) {
            const tabs = make(w, 700);
            compare(tabs.current_page.width, page_width, "row " + w);
            compare(tabs.current_page.height, 700);
            compare(T.find(tabs, "tab_column").width, w - page_width);
        }
    }

    function test_content_column_geometry() {
        // A page 600 wide: content 600, every child 580 wide at x 10.
        const tabs = make(600 / 0.7, 900);
        const page = tabs.current_page;
        const column = page.content_column;
        compare(column.width, 600);
        const names = ["ip_label", "ip_selector", "port_label", "port_field", "multicast_row", "key_label",
                       "key_field", "offset_row", "fps_label", "fps_selector", "update_button"];
        let y = 10;
        for (const name of names) {
            const item = part(tabs, name);
            compare(item.x, 10, name);
            compare(item.width, 580, name);
            compare(item.y, y, name + " follows 10 below the one before");
            y += item.height + 10;
        }
        compare(part(tabs, "update_button").height, 40);
        compare(part(tabs, "port_field").height >= 32, true);

        // Offset row: the field 70 wide at the right end, the label fills the rest.
        const offset_label = part(tabs, "offset_label");
        const offset_field = part(tabs, "offset_field");
        compare(offset_field.width, 70);
        compare(offset_field.x, 510);
        compare(offset_label.x, 0);
        compare(offset_label.width, 510);

        // Multicast row: the free width is shared equally between label and choice row.
        const label = part(tabs, "multicast_label");
        const choice = part(tabs, "multicast_choice");
        const t = label.text_width;
        const p = choice.implicitWidth;
        const free = 580 - t - p;
        verify(free > 0);
        compare(label.x, 0);
        fuzzyCompare(label.width, t + free / 2, 0.01);
        fuzzyCompare(choice.x, t + free / 2, 0.01);
        fuzzyCompare(choice.width, p + free / 2, 0.01);
        compare(label.height, part(tabs, "multicast_row").height);

        // The version line: 24 high across the page's foot, outside the scroll view.
        const version = part(tabs, "version_line");
        compare(version.height, 24);
        compare(version.width, page.width);
        compare(version.y + version.height, page.height);
        compare(version.text, "Version 3.1.4");
        compare(String(version.color), "#787878");
        compare(page.scroll_view.height, page.height - 24);
    }

    function test_scroll_bars_only_when_needed() {
        let tabs = make(1000, 900);
        let view = tabs.current_page.scroll_view;
        verify(!part(tabs, "vertical_bar").visible, "the column fits: no vertical bar");
        verify(!part(tabs, "horizontal_bar").visible, "no horizontal bar");

        tabs = make(1000, 300);
        view = tabs.current_page.scroll_view;
        verify(view.contentHeight > view.height);
        verify(part(tabs, "vertical_bar").visible, "too low: vertical bar");
        verify(!part(tabs, "horizontal_bar").visible);
        // The wheel scrolls; the column keeps its width under the bar.
        mouseWheel(view, 50, 50, 0, -240);
        verify(view.contentY > 0, "the wheel scrolled");
        compare(tabs.current_page.content_column.width, view.width);
        const version = part(tabs, "version_line");
        compare(version.y + 24, tabs.current_page.height, "the version line stays at the foot");
        // Scrolled to the end, the last child ends 10 above the content's bottom.
        const column = tabs.current_page.content_column;
        compare(column.height, column.minimum_height);

        tabs = make(200, 900);
        view = tabs.current_page.scroll_view;
        verify(view.contentWidth > view.width);
        compare(view.contentWidth, tabs.current_page.content_column.minimum_width);
        verify(tabs.current_page.content_column.minimum_width >= 180);
        verify(part(tabs, "horizontal_bar").visible, "too narrow: horizontal bar");
    }

    function test_fonts_follow_the_scale() {
        const tabs = make(1000, 900);
        const labels = ["ip_label", "port_label", "multicast_label", "key_label", "offset_label", "fps_label"];
        for (const s of [1.0, 1.2, 0.7]) {
            WindowGlobals.ui_scale.scale = s;
            for (const name of labels) {
                compare(part(tabs, name).font.pixelSize, Math.round(18 * s), name + " at " + s);
                compare(String(part(tabs, name).color), "#c8c8c8", name);
            }
            compare(part(tabs, "version_line").font.pixelSize, Math.round(12 * s), "version at " + s);
        }
    }

    function test_controls_show_the_form() {
        const tabs = make(1000, 900);
        compare(part(tabs, "ip_selector").current_index, 1);
        compare(part(tabs, "ip_selector").current_text, "192.168.1.20 (eth0)");
        compare(String(part(tabs, "ip_selector").background), "#282828");
        compare(String(part(tabs, "fps_selector").background), "#282828");
        compare(part(tabs, "port_field").text, "3650");
        compare(part(tabs, "key_field").text, "");
        compare(part(tabs, "key_field").placeholderText, "32 bit key");
        compare(part(tabs, "key_field").echoMode, TextInput.Password);
        compare(part(tabs, "offset_field").text, "0");
        compare(part(tabs, "offset_field").placeholderText, "0.0");
        compare(part(tabs, "update_button").text, "Check For Update");
        compare(String(part(tabs, "update_button").background), "#282828");
        compare(part(tabs, "fps_selector").options, ["24fps", "25fps", "30fps", "29.97fps"]);
        // The frame-rate choices 24, 25, 29.97, 30 show the entries 0, 1, 3, 2.
        const shown = [];
        for (let fps = 0; fps < 4; ++fps) {
            SettingsWindowGlobals.settings_form.set_field("fps", fps);
            shown.push(part(tabs, "fps_selector").current_index);
        }
        compare(shown, [0, 1, 3, 2]);
        SettingsWindowGlobals.settings_form.set_field("multicast_mode", 1);
        compare(part(tabs, "multicast_choice").current_value, 1);
        SettingsWindowGlobals.settings_form.set_field("global_timecode_offset", -0.25);
        compare(part(tabs, "offset_field").text, "-0.25");
    }

    function test_frame_rate_pick() {
        const tabs = make(1000, 900);
        const selector = part(tabs, "fps_selector");
        // Entry index -> the frame-rate choice stored (24, 25, 29.97, 30 are 0..3).
        for (const [entry, fps] of [[0, 0], [1, 1], [2, 3], [3, 2]]) {
            selector.pick(entry);
            compare(T.field(SettingsWindowGlobals.settings_form, "fps"), fps, "entry " + entry);
        }
        // The current entry again writes the same value: no change.
        SettingsWindowGlobals.settings_form.pending_changes = false;
        selector.pick(3);
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
        // An index past the list changes nothing.
        tabs.current_page.edit_setting_fps(4);
        tabs.current_page.edit_setting_fps(-1);
        compare(T.field(SettingsWindowGlobals.settings_form, "fps"), 2);
    }

    function test_port_takes_digits_only() {
        const tabs = make(1000, 900);
        const field = part(tabs, "port_field");
        field.selectAll();
        type_into(field, [Qt.Key_1, Qt.Key_2, Qt.Key_A, Qt.Key_5]);
        compare(field.text, "125");
        compare(T.field(SettingsWindowGlobals.settings_form, "port"), "125");
        type_into(field, [Qt.Key_Minus, Qt.Key_Period, Qt.Key_Space, Qt.Key_Plus]);
        compare(field.text, "125");
        paste_into(field, "9x");
        compare(field.text, "125", "a paste with a letter inserts nothing");
        paste_into(field, "0");
        compare(field.text, "1250");
        compare(T.field(SettingsWindowGlobals.settings_form, "port"), "1250");
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        compare(T.field(SettingsWindowGlobals.settings_form, "port"), "", "an emptied field stores the empty text");
    }

    function test_offset_steps_and_values() {
        const tabs = make(1000, 900);
        const field = part(tabs, "offset_field");
        SettingsWindowGlobals.settings_form.set_field("global_timecode_offset", 3);
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        const steps = [[Qt.Key_Minus, "-", 0], [Qt.Key_Period, "-.", 0], [Qt.Key_5, "-.5", -0.5]];
        for (const [key, text, value] of steps) {
            type_into(field, [key]);
            compare(field.text, text);
            compare(T.field(SettingsWindowGlobals.settings_form, "global_timecode_offset"), value, text);
        }
        field.selectAll();
        type_into(field, [Qt.Key_1, Qt.Key_Period, Qt.Key_5, Qt.Key_Period, Qt.Key_X, Qt.Key_E]);
        compare(field.text, "1.5", "a second separator and letters are refused");
        compare(T.field(SettingsWindowGlobals.settings_form, "global_timecode_offset"), 1.5);
        paste_into(field, "nan");
        paste_into(field, "inf");
        compare(field.text, "1.5");
        field.selectAll();
        paste_into(field, "inf");
        compare(field.text, "1.5", "\"inf\" is no number");
    }

    function test_typed_offset_stays_and_shows_its_number_after_a_round_trip() {
        const tabs = make(1000, 900);
        let field = part(tabs, "offset_field");
        field.selectAll();
        type_into(field, [Qt.Key_2, Qt.Key_Period]);
        compare(field.text, "2.", "the typed text is not rewritten to \"2\"");
        type_into(field, [Qt.Key_5, Qt.Key_0]);
        compare(field.text, "2.50");
        compare(T.field(SettingsWindowGlobals.settings_form, "global_timecode_offset"), 2.5);
        tabs.current_tab = 3;
        tabs.current_tab = 0;
        compare(part(tabs, "offset_field").text, "2.5");
        // "-" stores 0 and comes back as "0".
        field = part(tabs, "offset_field");
        field.selectAll();
        type_into(field, [Qt.Key_Minus]);
        tabs.current_tab = 1;
        tabs.current_tab = 0;
        compare(part(tabs, "offset_field").text, "0");
    }

    function test_comma_locale() {
        fixture.set_locale("de_DE"); // qmllint disable unqualified
        const tabs = make(1000, 900);
        const field = part(tabs, "offset_field");
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        type_into(field, [Qt.Key_Minus, Qt.Key_Comma, Qt.Key_5]);
        compare(field.text, "-,5");
        compare(T.field(SettingsWindowGlobals.settings_form, "global_timecode_offset"), -0.5);
        type_into(field, [Qt.Key_Period]);
        compare(field.text, "-,5", "\".\" is not the separator here");
        tabs.current_tab = 2;
        tabs.current_tab = 0;
        compare(part(tabs, "offset_field").text, "-0,5");
    }

    function test_key_and_multicast_edits() {
        const tabs = make(1000, 900);
        const key = part(tabs, "key_field");
        type_into(key, [Qt.Key_A, Qt.Key_B, Qt.Key_Space, Qt.Key_Exclam]);
        compare(T.field(SettingsWindowGlobals.settings_form, "encryption_key"), "ab !");
        key.selectAll();
        keyClick(Qt.Key_Delete);
        compare(T.field(SettingsWindowGlobals.settings_form, "encryption_key"), "");

        const choice = part(tabs, "multicast_choice");
        for (const [label, value] of [["Broadcast", 2], ["Listen", 1], ["Off", 0]]) {
            let tile = null;
            for (let i = 0; i < choice.children.length; ++i) {
                if (choice.children[i].label === label)
                    tile = choice.children[i];
            }
            verify(tile, label);
            mouseClick(tile);
            compare(T.field(SettingsWindowGlobals.settings_form, "multicast_mode"), value, label);
        }
    }

    function test_address_pick() {
        const tabs = make(1000, 900);
        const selector = part(tabs, "ip_selector");
        selector.pick(2);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), "10.0.0.5");
        compare(T.field(SettingsWindowGlobals.settings_form, "ip_index"), 1, "the index is the opener's");
        // More labels than addresses: a pick past the addresses stores "".
        tabs.interface_labels = ["127.0.0.1", "192.168.1.20 (eth0)", "10.0.0.5 (wlan0)", "fe80::1 (eth1)"];
        selector.pick(3);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), "");
        tabs.current_page.edit_setting_ip(-1);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), "");
        selector.pick(0);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), "127.0.0.1");
        // Rebuilt, the selector shows the entry at ip_index again.
        tabs.current_tab = 4;
        tabs.current_tab = 0;
        compare(part(tabs, "ip_selector").current_index, 1);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), "127.0.0.1");
    }

    // The stored address shows as the field's text whether the interface list holds it or not, and an
    // opened and dismissed list keeps it; "listed" shows the interface's label.
    function test_selector_shows_and_keeps_the_stored_value_data() {
        const without_loopback = [["192.168.1.20 (eth0)", "10.0.0.5 (wlan0)"], ["192.168.1.20", "10.0.0.5"]];
        return [
            { tag: "listed", ip: "10.0.0.5", ip_index: 2, shown: "10.0.0.5 (wlan0)" },
            { tag: "unlisted", ip: "192.168.7.7", ip_index: -1, shown: "192.168.7.7" },
            { tag: "loopback no interface lists", ip: "127.0.0.1", ip_index: -1, shown: "127.0.0.1",
              lists: without_loopback },
            { tag: "index past the list", ip: "172.16.0.9", ip_index: 5, shown: "172.16.0.9" },
            { tag: "empty", ip: "", ip_index: -1, shown: "" },
        ];
    }

    function test_selector_shows_and_keeps_the_stored_value(data) {
        T.fill(SettingsWindowGlobals.settings_form, { ip: data.ip, ip_index: data.ip_index });
        SettingsWindowGlobals.settings_form.pending_changes = false;
        const tabs = make(1000, 900);
        if (data.lists) {
            tabs.interface_labels = data.lists[0];
            tabs.interface_addresses = data.lists[1];
        }
        const shown = () => T.find(part(tabs, "ip_selector"), "value_text").text;
        compare(shown(), data.shown, "as filled");

        const selector = part(tabs, "ip_selector");
        mouseClick(selector, 20, 10);
        verify(selector.list_open, "the list opened");
        compare(shown(), data.shown, "while the list is open");
        mouseClick(test_case, 1150, 950); // outside the list and the page: dismisses it
        verify(!selector.list_open, "the list closed");
        compare(WindowGlobals.popups.open_count, 0);
        compare(shown(), data.shown, "after the list closed");
        compare(T.field(SettingsWindowGlobals.settings_form, "ip"), data.ip);
        compare(T.field(SettingsWindowGlobals.settings_form, "ip_index"), data.ip_index);
        verify(!SettingsWindowGlobals.settings_form.pending_changes, "nothing was edited");

        // A page rebuilt from the form shows the same.
        tabs.current_tab = 3;
        tabs.current_tab = 0;
        compare(shown(), data.shown, "after a rebuild");
    }

    function test_check_for_update_leaves_the_form() {
        const tabs = make(1000, 900);
        const before = JSON.stringify(SettingsWindowGlobals.settings_form.form);
        mouseClick(part(tabs, "update_button"));
        compare(recorder.count("check_for_update"), 1); // qmllint disable unqualified
        compare(recorder.calls, ["check_for_update"]);
        compare(JSON.stringify(SettingsWindowGlobals.settings_form.form), before);
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
    }
}
