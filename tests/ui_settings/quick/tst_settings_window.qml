// The settings window: tab column and its colours, Apply and its pulse, the pending rule as the
// window sees it, the UI scale, and which page exists when.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        SettingsWindow {
            visible: true
        }
    }

    // What pending_changes was while apply_settings ran.
    property var pending_during_apply: []

    Connections {
        target: recorder // qmllint disable unqualified
        function onRecorded() {
            const calls = recorder.calls; // qmllint disable unqualified
            if (calls[calls.length - 1] === "apply_settings")
                test_case.pending_during_apply.push(SettingsWindowGlobals.settings_form.pending_changes);
        }
    }

    function init() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        recorder.clear();
        pending_during_apply = [];
    }

    function make(w, h) {
        const win = createTemporaryObject(window_component, test_case, { width: w, height: h });
        verify(win);
        waitForRendering(win.contentItem);
        return win;
    }

    function button(win, index) {
        return T.find(win.contentItem, "tab_" + index);
    }

    function test_tab_buttons_select_their_index() {
        const win = make(700, 600);
        const apply = T.find(win.contentItem, "apply_button");
        compare(win.current_tab, 0);
        let last_y = -1;
        for (const [label, index] of T.tab_table) {
            const b = button(win, index);
            compare(b.text, label);
            verify(b.y > last_y, label + " stands below the one before");
            last_y = b.y;
        }
        verify(apply.y > last_y, "Apply stands last");
        for (const [label, index] of T.tab_table) {
            mouseClick(button(win, index));
            compare(win.current_tab, index, label);
            for (const [other_label, other] of T.tab_table)
                compare(String(button(win, other).background), other === index ? "#3c3c3c" : "#282828",
                        label + " shown: " + other_label);
            compare(String(apply.background), "#500000");
        }
    }

    function test_apply_pulses_while_edits_wait() {
        const win = make(700, 600);
        const tabs = win.tabs;
        const apply = T.find(win.contentItem, "apply_button");
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650", encryption_key: "k" });
        verify(SettingsWindowGlobals.settings_form.form_loaded);
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
        compare(String(apply.background), "#500000");
        verify(!tabs.pulse_animation.running, "steady after the program's fill");

        SettingsWindowGlobals.settings_form.set_field("port", "3651");
        verify(SettingsWindowGlobals.settings_form.pending_changes);
        verify(tabs.pulse_animation.running);
        tryVerify(() => tabs.pulse_ms > 0, 2000, "the pulse clock runs");
        // The test holds the clock and sets it.
        tabs.pulse_animation.paused = true;
        const shades = [[0, "#500000"], [250, "#a40000"], [500, "#c80000"], [1000, "#500000"], [1500, "#c80000"]];
        for (const [t, colour] of shades) {
            tabs.pulse_ms = t;
            compare(String(apply.background), colour, "t = " + t);
        }

        mouseClick(apply);
        compare(recorder.count("apply_settings"), 1);
        compare(pending_during_apply, [true], "the flag clears after the handler ran");
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
        verify(!tabs.pulse_animation.running);
        compare(String(apply.background), "#500000");
        verify(SettingsWindowGlobals.settings_form.form_loaded, "Apply leaves form_loaded");
        compare(win.current_tab, 0);

        // Apply with nothing pending still hands the form over.
        mouseClick(apply);
        compare(recorder.count("apply_settings"), 2);
        compare(String(apply.background), "#500000");
    }

    function test_equal_refill_leaves_form_loaded_clear() {
        const win = make(700, 600);
        const apply = T.find(win.contentItem, "apply_button");
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650" });
        verify(SettingsWindowGlobals.settings_form.form_loaded);
        // Reopening with the same settings: no change is seen.
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650" });
        verify(!SettingsWindowGlobals.settings_form.form_loaded);
        SettingsWindowGlobals.settings_form.set_field("port", "36");
        verify(SettingsWindowGlobals.settings_form.form_loaded, "the first edit only sets form_loaded");
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
        compare(String(apply.background), "#500000");
        SettingsWindowGlobals.settings_form.set_field("port", "365");
        verify(SettingsWindowGlobals.settings_form.pending_changes, "the second edit pulses");
        // An edit to the value already held is no change.
        SettingsWindowGlobals.settings_form.pending_changes = false;
        SettingsWindowGlobals.settings_form.set_field("port", "365");
        verify(!SettingsWindowGlobals.settings_form.pending_changes);
    }

    function test_ui_scale_follows_the_window_size() {
        const win = make(700, 600);
        compare(WindowGlobals.ui_scale.scale, 1.0);
        compare(WindowGlobals.ui_scale.height, 600);
        const sizes = [[1400, 1200, 1.2], [600, 400, 0.7], [1050, 600, 1.0], [700, 600, 1.0], [840, 1000, 1.2]];
        for (const [w, h, s] of sizes) {
            win.width = w;
            win.height = h;
            tryCompare(win, "width", w);
            tryCompare(win, "height", h);
            tryCompare(WindowGlobals.ui_scale, "scale", s, 2000, w + " x " + h);
            tryCompare(WindowGlobals.ui_scale, "height", h);
        }
        compare(win.minimumWidth, 600);
        compare(win.minimumHeight, 400);
        compare(win.title, "Settings");
        compare(String(win.color), "#1c1c1c");
    }

    function test_only_the_current_page_exists() {
        const win = make(700, 600);
        const tabs = win.tabs;
        let present = T.pages(tabs);
        compare(present.length, 1);
        compare(present[0][0], 0);
        compare(present[0][1].objectName, "SettingsMainPage");
        for (const [label, index, page_name] of T.tab_table) {
            mouseClick(button(win, index));
            present = T.pages(tabs);
            compare(present.length, 1, label);
            compare(present[0][0], index, label);
            compare(present[0][1].objectName, page_name, label);
        }
        // No button sets an index past the table; there is no page for it.
        win.current_tab = 9;
        compare(T.pages(tabs).length, 0);
        win.current_tab = -1;
        compare(T.pages(tabs).length, 0);
        win.current_tab = 0;
        compare(T.pages(tabs).length, 1);
    }

    function test_reclicking_the_shown_tab_keeps_the_page() {
        const win = make(600, 400);
        const tabs = win.tabs;
        const page = tabs.current_page;
        const flick = page.scroll_view;
        verify(page.scroll_view.contentHeight > page.scroll_view.height, "the Main page scrolls at 600 x 400");
        flick.contentY = 40;
        mouseClick(button(win, 0));
        verify(tabs.current_page === page, "the same page");
        compare(flick.contentY, 40);
        // Another tab and back builds the page afresh, scrolled to the top.
        mouseClick(button(win, 1));
        mouseClick(button(win, 0));
        verify(tabs.current_page !== page);
        compare(tabs.current_page.scroll_view.contentY, 0);
    }

    function test_rebuilt_page_shows_the_form() {
        const win = make(700, 600);
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650", multicast_mode: 0, fps: 1 });
        SettingsWindowGlobals.settings_form.set_field("port", "4000");
        SettingsWindowGlobals.settings_form.set_field("multicast_mode", 2);
        mouseClick(button(win, 8));
        mouseClick(button(win, 0));
        const page = win.tabs.current_page;
        compare(T.find(page, "port_field").text, "4000");
        compare(T.find(page, "multicast_choice").current_value, 2);
        compare(T.find(page, "fps_selector").current_index, 1);
    }

    // Every line edit of every page, once the user has typed in it: a refill of the form (the window
    // shown again with the stored settings) and a later write of the field by code still show in it,
    // and typing still goes on from there. `stored` is the form's value, `shown` the field's text for
    // it, `typed` the field's text after `key` at its end.
    function test_an_edited_field_follows_the_form_data() {
        const rows = [
            [0, "port_field", "port", "3650", "3650", Qt.Key_1, "36501"],
            [0, "key_field", "encryption_key", "k", "k", Qt.Key_A, "ka"],
            [0, "offset_field", "global_timecode_offset", 0.25, "0.25", Qt.Key_5, "0.255"],
            [3, "osc_receiver_port_field", "osc_receiver_port", "8000", "8000", Qt.Key_1, "80001"],
            [3, "osc_sender_ip_field", "osc_sender_ip", "10.0.0.9", "10.0.0.9", Qt.Key_1, "10.0.0.91"],
            [3, "osc_sender_port_field", "osc_sender_port", "9000", "9000", Qt.Key_1, "90001"],
            [3, "ma3_sender_address_field", "ma3_sender_address", "ma", "ma", Qt.Key_A, "maa"],
            [3, "ma3_sender_port_field", "ma3_sender_port", "8000", "8000", Qt.Key_1, "80001"],
            [3, "ma3_base_address_field", "ma3_base_address", "/b", "/b", Qt.Key_A, "/ba"],
            [3, "ma3_cmd_string_field", "ma3_cmd_string", "Go", "Go", Qt.Key_A, "Goa"],
            [4, "ndi_frame_rate_field", "ndi_frame_rate", "30", "30", Qt.Key_1, "301"],
            [4, "ndi_window_seconds_field", "ndi_window_seconds", "4", "4", Qt.Key_Period, "4."],
            [6, "artnet_subnet_edit", "artnet_control_subnet", "7", "7", Qt.Key_1, "71"],
            [6, "artnet_universe_edit", "artnet_control_universe", "7", "7", Qt.Key_1, "71"],
            [6, "artnet_channel_edit", "artnet_control_channel", "7", "7", Qt.Key_1, "71"],
            [6, "sacn_universe_edit", "sacn_universe", "7", "7", Qt.Key_1, "71"],
            [6, "sacn_channel_edit", "sacn_channel", "7", "7", Qt.Key_1, "71"],
            [7, "webserver_port_edit", "webserver_port", "8080", "8080", Qt.Key_1, "80801"],
            [8, "threshold_field", "fuzzy_threshold", 0.5, "0.5", Qt.Key_5, "0.55"],
        ];
        const data = [];
        for (const [tab, edit, field, stored, shown, key, typed] of rows)
            data.push({ tag: edit, tab: tab, edit: edit, field: field, stored: stored, shown: shown, key: key,
                        typed: typed });
        return data;
    }

    function test_an_edited_field_follows_the_form(data) {
        const win = make(700, 600);
        const stored = {};
        stored[data.field] = data.stored;
        T.fill(SettingsWindowGlobals.settings_form, stored);
        win.current_tab = data.tab;
        const edit = T.find(win.tabs.current_page, data.edit);
        verify(edit, data.edit);
        compare(edit.text, data.shown, "the stored value");
        const type_key = () => {
            edit.forceActiveFocus();
            edit.cursorPosition = edit.text.length;
            keyClick(data.key);
        };
        type_key();
        compare(edit.text, data.typed, "as typed");
        verify(SettingsWindowGlobals.settings_form.pending_changes, "the edit reached the form");
        // The window shown again: the stored settings fill the form.
        T.fill(SettingsWindowGlobals.settings_form, stored);
        compare(T.field(SettingsWindowGlobals.settings_form, data.field), data.stored);
        compare(edit.text, data.shown, "the refilled form");
        // A field written by code.
        const other = typeof data.stored === "number" ? 0.75 : "12";
        SettingsWindowGlobals.settings_form.set_field(data.field, other);
        compare(edit.text, String(other), "the field written by code");
        // Typing goes on from what the field shows.
        T.fill(SettingsWindowGlobals.settings_form, stored);
        compare(edit.text, data.shown);
        type_key();
        compare(edit.text, data.typed, "typed again");
    }

    function test_no_frames_while_steady() {
        const win = make(700, 600);
        T.fill(SettingsWindowGlobals.settings_form, { port: "3650" });
        wait(200);
        fixture.count_frames(win); // qmllint disable unqualified
        wait(400);
        compare(fixture.frames, 0, "nothing animates while nothing is pending");
        SettingsWindowGlobals.settings_form.set_field("port", "1");
        tryVerify(() => fixture.frames >= 3, 2000, "the pulse redraws the window");
        mouseClick(T.find(win.contentItem, "apply_button"));
        wait(200);
        fixture.count_frames(win);
        wait(400);
        compare(fixture.frames, 0, "steady again after Apply");
    }
}
