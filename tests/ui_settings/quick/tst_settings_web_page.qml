// The Web page: its rows and their layout, the port and the address help line with its link, the three
// choices and what Apply makes of them, the help popups, the room code link and "Regenerate Code", what
// assistive technology sees and asks, and the page's picture.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "SettingsWebPage"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    // The page's children of the content column, top to bottom.
    readonly property var rows: [
        "webserver_enabled_row", "webserver_port_row", "webviewer_mode_row", "webserver_address_help",
        "sklane_enabled_row", "sklane_mode_row", "sklane_role_row", "sklane_link_row",
    ]
    readonly property string big_display: "**Big Display** \u2014 one large timecode readout for the live deck, plus the next cue."
    readonly property string deck_grid: "**Deck Grid** \u2014 a grid showing every deck in use (four or six), with elapsed time, "
        + "remaining time, track title and timecode."

    Component {
        id: tabs_component
        SettingsTabs {
            current_tab: 7
            room_code: "12345678"
        }
    }

    Component {
        id: window_component
        SettingsWindow {
            visible: true
            width: 700
            height: 600
            room_code: "12345678"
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

    function init() {
        fixture.set_locale("en_US"); // qmllint disable unqualified
        fixture.reset_form();
        T.fill(SettingsWindowGlobals.settings_form, {
            webserver_enabled: false, webserver_port: "8080", webviewer_mode: 0, sklane_enabled: false,
            sklane_mode: 0, sklane_role: 0, port: "3650" });
        form_spy.target = SettingsWindowGlobals.settings_form;
        form_spy.clear();
        recorder.clear(); // qmllint disable unqualified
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

    // The settings panel w x h on the Web tab: its page is 70 % of w wide and h high.
    function make(w, h) {
        const tabs = createTemporaryObject(tabs_component, test_case, { width: w, height: h });
        verify(tabs);
        waitForRendering(tabs);
        tabs.current_page.content_column.force_layout();
        for (const name of ["webserver_port_row", "sklane_enabled_row", "sklane_link_row", "webviewer_mode_row"])
            T.find(tabs.current_page, name).force_layout();
        return tabs;
    }

    function part(tabs, name) {
        return T.find(tabs.current_page, name);
    }

    function form(name) {
        return T.field(SettingsWindowGlobals.settings_form, name);
    }

    function paste_into(field, text) {
        clipboard_source.text = text;
        clipboard_source.selectAll();
        clipboard_source.copy();
        field.forceActiveFocus();
        field.paste();
    }

    // The tiles of a choice row, left to right.
    function tiles(row) {
        const found = [];
        for (let k = 0; k < row.choice.children.length; ++k) {
            if (row.choice.children[k].objectName === "ControlPanelPart")
                found.push(row.choice.children[k]);
        }
        return found.sort((a, b) => a.x - b.x);
    }

    // The tile of a choice row that shows `label`.
    function tile(row, label) {
        const shown = tiles(row).filter(child => child.label === label);
        return shown.length === 1 ? shown[0] : null;
    }

    function marked(row) {
        return tiles(row).filter(child => child.is_selected).map(child => child.label);
    }

    // Where in the help line its link is, as the first point (scanning its first line) whose link is
    // not empty; null when it has none.
    function link_point(text) {
        for (let x = 0; x < text.width; x += 2) {
            const link = text.linkAt(x, 6);
            if (link !== "")
                return { x: x + 4, y: 6, link: link };
        }
        return null;
    }

    // The help line as the item shows it: its one paragraph's text, its code runs and its links'
    // {text, link}.
    function shown_help(html) {
        const paragraphs = fixture.rich_text_paragraphs(html); // qmllint disable unqualified
        compare(paragraphs.length, 1, "one paragraph");
        const runs = paragraphs[0];
        return { plain: runs.map(run => run.text).join(""),
                 code: runs.filter(run => run.code).map(run => run.text),
                 links: runs.filter(run => run.link !== "").map(run => ({ text: run.text, link: run.link })) };
    }

    // Rows

    function test_rows_and_layout_data() {
        return [{ tag: "700 wide", w: 700 }, { tag: "1000 wide", w: 1000 }];
    }

    function test_rows_and_layout(data) {
        const tabs = make(data.w, 900);
        const page = tabs.current_page;
        const column = page.content_column;
        compare(page.objectName, "SettingsWebPage");
        compare(page.width, data.w * 0.7);
        compare(column.children.length, rows.length);
        let y = 10;
        for (let k = 0; k < rows.length; ++k) {
            const item = part(tabs, rows[k]);
            verify(column.children[k] === item, rows[k] + " is child " + k);
            compare(item.x, 10, rows[k]);
            compare(item.width, column.width - 20, rows[k]);
            compare(item.y, y, rows[k] + " 10 below the row before");
            y += item.height + 10;
        }
        verify(!part(tabs, "vertical_bar").visible);
        verify(!part(tabs, "horizontal_bar").visible);

        // The port row: the field 160 at the right end, the label at the left, the gap between.
        const port_row = part(tabs, "webserver_port_row");
        const field = part(tabs, "webserver_port_edit");
        const label = part(tabs, "webserver_port_label");
        const gap = part(tabs, "webserver_port_gap");
        compare(field.width, 160);
        compare(field.x, port_row.width - 160);
        compare(label.x, 0);
        compare(label.width, label.text_width);
        compare(gap.x, label.width);
        compare(gap.width, port_row.width - label.width - 160, "only the gap grows");
        compare(field.height, 32);
        compare(port_row.height, Math.max(32, label.text_height));

        // The sharing switch row: 10 below the help line, its caption and toggle 20 lower.
        const help = part(tabs, "webserver_address_help");
        const sklane = part(tabs, "sklane_enabled_row");
        compare(sklane.y, help.y + help.height + 10);
        compare(sklane.label.y, 20);
        compare(sklane.toggle.y, 20);
        compare(sklane.label.height, sklane.height - 20);
        compare(sklane.height, 20 + Math.max(sklane.label.text_height, 25));
        compare(sklane.label.verticalAlignment, Text.AlignTop);
        compare(sklane.toggle.width, 60);
        compare(sklane.toggle.x, sklane.width - 60);
        compare(part(tabs, "webserver_enabled_row").label.verticalAlignment, Text.AlignVCenter);
        compare(part(tabs, "webserver_enabled_row").toggle.x, sklane.width - 60);

        // The choice rows: caption left, the choices right, each its own width plus half the rest.
        for (const name of ["webviewer_mode_row", "sklane_mode_row", "sklane_role_row"]) {
            const row = part(tabs, name);
            const spare = row.width - row.label.text_width - row.choice.implicitWidth;
            compare(row.label.x, 0, name);
            fuzzyCompare(row.label.width, row.label.text_width + spare / 2, 0.01, name);
            fuzzyCompare(row.choice.x + row.choice.width, row.width, 0.01, name);
            compare(row.label.height, row.height, name);
            compare(row.choice.height, row.height, name);
            compare(row.label.verticalAlignment, Text.AlignVCenter, name);
        }

        // The room code row: the button 150 x 30 at the top right, the code centred in the rest.
        const link_row = part(tabs, "sklane_link_row");
        const area = part(tabs, "sklane_link_area");
        const code = part(tabs, "sklane_code_text");
        const button = part(tabs, "regenerate_code_button");
        compare([button.width, button.height], [150, 30]);
        compare([button.x, button.y], [link_row.width - 150, 0]);
        compare([area.x, area.y, area.width, area.height], [0, 0, link_row.width - 150, link_row.height]);
        compare(link_row.height, Math.max(30, code.height));
        compare([code.width, code.height], [area.code_width, area.code_height]);
        compare(code.x, (area.width - code.width) / 2);
        compare(code.y, (link_row.height - code.height) / 2);
    }

    function test_a_narrow_page_wraps_the_help_line_and_scrolls_down_only() {
        const wide = make(1000, 900);
        const wide_help = part(wide, "webserver_address_help");
        const one_line = wide_help.height;
        const narrow = make(500, 300);
        const page = narrow.current_page;
        const help = part(narrow, "webserver_address_help");
        verify(page.width >= page.content_column.minimum_width, "every row still fits across");
        verify(help.height > one_line, "the help line wraps");
        compare(help.width, page.content_column.width - 20);
        verify(part(narrow, "vertical_bar").visible, "taller than the page: it scrolls down");
        verify(!part(narrow, "horizontal_bar").visible, "never across for the help line");
        compare(page.scroll_view.contentWidth, page.width);
        compare(part(narrow, "sklane_enabled_row").y, help.y + help.height + 10);
        // At the narrowest the button gives way first; the code keeps its width.
        const link_row = part(narrow, "sklane_link_row");
        link_row.width = part(narrow, "sklane_link_area").code_width + 40;
        link_row.force_layout();
        compare(part(narrow, "regenerate_code_button").width, 40);
        compare(part(narrow, "sklane_link_area").width, part(narrow, "sklane_link_area").code_width);
    }

    function test_fonts_follow_the_scale_and_lengths_do_not() {
        const tabs = make(1000, 900);
        const labels = [["webserver_enabled_row", "Enable Webserver"], ["webserver_port_label", "Webserver Port"],
                        ["webviewer_mode_row", "Web Viewer Mode"], ["sklane_enabled_row", "Enable Skerrowlane"],
                        ["sklane_mode_row", "Skerrowlane Mode"], ["sklane_role_row", "Skerrowlane Role"]];
        for (const [s, label_size, help_size] of [[1.0, 18, 12], [1.2, 22, 14], [0.7, 13, 8]]) {
            WindowGlobals.ui_scale.scale = s;
            tabs.current_page.content_column.force_layout();
            for (const [name, text] of labels) {
                const item = part(tabs, name);
                const label = item.label !== undefined ? item.label : item;
                compare(label.text, text);
                compare(label.font.pixelSize, label_size, name + " at " + s);
                compare(String(label.color), "#c8c8c8", name);
            }
            const code = part(tabs, "sklane_code_text");
            compare(code.font.pixelSize, label_size, "the code at " + s);
            compare(code.font.weight, 900);
            compare(String(code.color), "#64c864");
            const help = part(tabs, "webserver_address_help");
            compare(help.font.pixelSize, help_size, "the help line at " + s);
            compare(String(help.color), "#c8c8c8");
            compare(String(help.linkColor), "#f5be41");
            compare(part(tabs, "webserver_port_edit").width, 160);
            compare(part(tabs, "regenerate_code_button").height, 30);
            compare(part(tabs, "webserver_enabled_row").y, 10, "padding at " + s);
        }
    }

    function test_leaving_the_tab_and_back_shows_the_form_at_the_top() {
        const tabs = make(600, 250);
        const page = tabs.current_page;
        mouseClick(tile(part(tabs, "webviewer_mode_row"), "Deck Grid"));
        SettingsWindowGlobals.settings_form.set_field("webserver_port", "9000");
        page.scroll_view.contentY = 40;
        tabs.current_tab = 0;
        compare(T.pages(tabs).map(entry => entry[1].objectName), ["SettingsMainPage"]);
        tabs.current_tab = 7;
        verify(tabs.current_page !== page, "a new page");
        compare(tabs.current_page.scroll_view.contentY, 0);
        compare(part(tabs, "webserver_port_edit").text, "9000");
        compare(marked(part(tabs, "webviewer_mode_row")), ["Deck Grid"]);
    }

    // Web server rows

    function test_toggles_flip_only_their_field() {
        const tabs = make(1000, 900);
        for (const [name, field, other] of [["webserver_enabled_row", "webserver_enabled", "sklane_enabled"],
                                            ["sklane_enabled_row", "sklane_enabled", "webserver_enabled"]]) {
            const row = part(tabs, name);
            compare(row.toggle.label, "Disabled", name);
            mouseClick(row.toggle);
            compare(form(field), true, field);
            compare(row.toggle.label, "Enabled");
            compare(form(other), false, "one toggle, one field");
            mouseClick(row.toggle);
            compare(form(field), false, field + ": two clicks restore it");
            compare(row.toggle.label, "Disabled");
        }
        compare(form_spy.count, 4, "one form write per click");
        SettingsWindowGlobals.settings_form.set_field("sklane_enabled", true);
        compare(part(tabs, "sklane_enabled_row").toggle.label, "Enabled", "the toggle follows the form");
        // Every sharing row stays while the sharing toggle is off.
        SettingsWindowGlobals.settings_form.set_field("sklane_enabled", false);
        for (const name of ["sklane_mode_row", "sklane_role_row", "sklane_link_row"])
            verify(part(tabs, name).visible && part(tabs, name).height > 0, name);
    }

    function test_help_line_for_the_port_data() {
        return [
            { tag: "8080", port: "8080", saved: 8080 },
            { tag: "empty", port: "", saved: 8080 },
            { tag: "70000", port: "70000", saved: 8080 },
            { tag: "8443", port: "8443", saved: 8443 },
        ];
    }

    function test_help_line_for_the_port(data) {
        SettingsWindowGlobals.settings_form.set_field("webserver_port", data.port);
        const tabs = make(1000, 900);
        const page = tabs.current_page;
        const help = part(tabs, "webserver_address_help");
        const address = "https://localhost:" + data.port;
        compare(part(tabs, "webserver_port_edit").text, data.port);
        compare(help.textFormat, Text.RichText);
        compare(help.text, page.webserver_address_help_text);
        compare(help.text, "Webserver can be accessed at <a href=\"" + address + "\" style=\"color:#f5be41\">" + address
                + "</a> or <code>https://&lt;your-ip&gt;:" + data.port + "</code>");
        const shown = shown_help(help.text);
        compare(shown.plain, "Webserver can be accessed at " + address + " or https://<your-ip>:" + data.port);
        compare(shown.code, ["https://<your-ip>:" + data.port]);
        compare(shown.links, [{ text: address, link: address }]);
        const at = link_point(help);
        verify(at, "the line has a link");
        compare(at.link, address);
        mouseClick(help, at.x, at.y);
        compare(recorder.calls, ["open_link"]); // qmllint disable unqualified
        compare(recorder.last("open_link"), [address]);
        compare(fixture.collected_settings().webserver_port, data.saved); // qmllint disable unqualified
    }

    function test_typing_a_port_follows_in_the_help_line_before_apply() {
        const tabs = make(1000, 900);
        const field = part(tabs, "webserver_port_edit");
        const help = part(tabs, "webserver_address_help");
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        compare(form("webserver_port"), "");
        compare(shown_help(help.text).plain, "Webserver can be accessed at https://localhost: or https://<your-ip>:");
        let typed = "";
        for (const key of [Qt.Key_8, Qt.Key_4, Qt.Key_A, Qt.Key_4, Qt.Key_Minus, Qt.Key_3]) {
            keyClick(key);
            if (key !== Qt.Key_A && key !== Qt.Key_Minus)
                typed += String.fromCharCode(key);
            compare(field.text, typed, "a letter or a sign is refused");
            compare(form("webserver_port"), typed);
            compare(shown_help(help.text).code, ["https://<your-ip>:" + typed], "after each key");
        }
        paste_into(field, "80a");
        compare(field.text, "8443", "a paste that is no number is refused");
        compare(form("webserver_port"), "8443");
        // The link opens the port as typed, not the one the running server has.
        const at = link_point(help);
        mouseClick(help, at.x, at.y);
        compare(recorder.last("open_link"), ["https://localhost:8443"]); // qmllint disable unqualified
        compare(recorder.count("apply_settings"), 0, "before any Apply");
    }

    function test_the_port_cannot_change_the_link_data() {
        const rows = [];
        for (const [tag, port] of [["link syntax", "1](x)"], ["a tag", "1\"><a href=\"x\">y</a>"],
                                   ["entities and quotes", "&amp;'&lt;"], ["backquotes", "8`0``"],
                                   ["markup", "**8**_0_\\"]]) {
            rows.push({ tag: tag + " in the form", port: port, set_value: false });
            rows.push({ tag: tag + " by set value", port: port, set_value: true });
        }
        return rows;
    }

    // A port text that would read as markup (read into the form, or set by assistive technology, as no
    // typing can give it) shows and opens as it is.
    function test_the_port_cannot_change_the_link(data) {
        if (!data.set_value)
            SettingsWindowGlobals.settings_form.set_field("webserver_port", data.port);
        const tabs = make(1000, 900);
        if (data.set_value) {
            verify(fixture.set_accessible_value(part(tabs, "webserver_port_edit"), data.port)); // qmllint disable unqualified
            compare(form("webserver_port"), data.port, "the row's edit ran");
        }
        const help = part(tabs, "webserver_address_help");
        const shown = shown_help(help.text);
        compare(shown.plain, "Webserver can be accessed at https://localhost:" + data.port + " or https://<your-ip>:" + data.port);
        compare(shown.code, ["https://<your-ip>:" + data.port]);
        compare(shown.links, [{ text: "https://localhost:" + data.port, link: "https://localhost:" + data.port }]);
        const at = link_point(help);
        verify(at);
        compare(at.link, "https://localhost:" + data.port);
        mouseClick(help, at.x, at.y);
        compare(recorder.last("open_link"), ["https://localhost:" + data.port]); // qmllint disable unqualified
        compare(recorder.count("open_link"), 1);
    }

    // Choices

    function test_choices_store_their_values() {
        const tabs = make(1000, 900);
        for (const [name, field, labels] of [["webviewer_mode_row", "webviewer_mode", ["Big Display", "Deck Grid"]],
                                             ["sklane_mode_row", "sklane_mode", ["Big Display", "Deck Grid"]],
                                             ["sklane_role_row", "sklane_role", ["Primary", "Backup"]]]) {
            const row = part(tabs, name);
            compare(tiles(row).map(child => child.label), labels);
            compare(marked(row), [labels[0]], name);
            mouseClick(tile(row, labels[1]));
            compare(form(field), 1, name);
            compare(marked(row), [labels[1]]);
            mouseClick(tile(row, labels[1]));
            compare(form(field), 1, name + ": again 1");
            compare(marked(row), [labels[1]]);
        }
        compare(form_spy.count, 3, "the same value again writes no different form");
        const saved = fixture.collected_settings(); // qmllint disable unqualified
        compare([saved.webviewer_mode, saved.sklane_mode, saved.sklane_role], [1, 1, 1]);
        mouseClick(tile(part(tabs, "sklane_role_row"), "Primary"));
        compare(form("sklane_role"), 0);
        compare(form("webviewer_mode"), 1, "each row its own field");
    }

    function test_a_value_no_choice_carries_marks_none_and_is_kept() {
        // Read from a settings.json that holds them, as the window opens.
        verify(fixture.fill_form_from_settings({ sklane_role: 2, sklane_mode: 3, webviewer_mode: 7 }, [])); // qmllint disable unqualified
        compare([form("sklane_role"), form("sklane_mode"), form("webviewer_mode")], [2, 3, 7], "the form holds them");
        const tabs = make(1000, 900);
        compare(marked(part(tabs, "sklane_role_row")), []);
        compare(marked(part(tabs, "sklane_mode_row")), []);
        compare(marked(part(tabs, "webviewer_mode_row")), []);
        const saved = fixture.collected_settings(); // qmllint disable unqualified
        compare(saved.sklane_role, 1, "any role above 0 is Backup");
        compare(saved.sklane_mode, 3, "a mode in 0 to 255 is kept");
        compare(saved.webviewer_mode, 7);
        // The row still takes a click.
        mouseClick(tile(part(tabs, "sklane_mode_row"), "Big Display"));
        compare(form("sklane_mode"), 0);
        compare(marked(part(tabs, "sklane_mode_row")), ["Big Display"]);
    }

    // Help popups

    function test_help_popups_data() {
        return [
            { tag: "Web Viewer Mode", row: "webviewer_mode_row", popup: "SettingsWebHelpPopupA",
              paragraphs: [big_display, deck_grid], bold: ["Big Display", "Deck Grid"] },
            { tag: "Skerrowlane Mode", row: "sklane_mode_row", popup: "SettingsWebHelpPopupB",
              paragraphs: ["Layout shown to everyone viewing your skerrowlane link. Independent of the local Web Viewer Mode.",
                           big_display, deck_grid],
              bold: ["Big Display", "Deck Grid"] },
            { tag: "Skerrowlane Role", row: "sklane_role_row", popup: "SettingsWebHelpPopupC",
              paragraphs: ["For a redundant setup: two rigs publishing to the same skerrowlane code.",
                           "**Primary** \u2014 viewers follow this rig whenever it's sending.",
                           "**Backup** \u2014 viewers switch to this rig only if the primary goes silent, and back once it returns.",
                           "With a single rig, leave it on Primary."],
              bold: ["Primary", "Backup"] },
        ];
    }

    function test_help_popups(data) {
        const tabs = make(1000, 900);
        const row = part(tabs, data.row);
        const label = row.label;
        const area = row.help_area;
        compare(area.parent, label);
        compare([area.x, area.y, area.width, area.height], [0, 0, label.width, label.height]);
        compare(area.help_text, data.paragraphs.join("\n\n"), "byte for byte");
        compare(area.delay, 500);

        // Waiting: the rest timer runs, restarted by each move; nothing opens before it fires.
        mouseMove(label, 12, 5);
        verify(area.waiting);
        mouseMove(label, 20, 6);
        verify(area.waiting, "a move restarts it");
        compare(WindowGlobals.popups.open_count, 0);
        area.rest_elapsed();
        compare(WindowGlobals.popups.open_count, 1);
        const popup = WindowGlobals.popups.item(area.popup_id) as HelpPopupFrame;
        compare(popup.objectName, data.popup);
        compare(popup.text, area.help_text);
        const at = label.mapToItem(null, 20, 6 + 8);
        compare([popup.x, popup.y], [at.x, at.y], "at the pointer, 8 below");
        compare([popup.width, popup.height], [popup.implicitWidth, popup.implicitHeight], "sized by its frame");

        // Shown: moves and clicks leave it where it is; a second show closes the first.
        mouseMove(label, 40, 8);
        verify(!area.waiting);
        compare([popup.x, popup.y], [at.x, at.y]);
        mouseClick(label, 40, 8);
        compare(WindowGlobals.popups.open_count, 1, "a click leaves it open");
        const first = area.popup_id;
        area.rest_elapsed();
        verify(area.popup_id !== first);
        verify(!WindowGlobals.popups.is_open(first), "the first is closed");
        compare(WindowGlobals.popups.open_count, 1);
        mouseMove(test_case, 1190, 990);
        compare(WindowGlobals.popups.open_count, 0, "leaving closes it");
        compare(area.popup_id, 0);

        // Leaving before the rest opens nothing.
        mouseMove(label, 12, 5);
        verify(area.waiting);
        mouseMove(test_case, 1190, 990);
        verify(!area.waiting);
        compare(WindowGlobals.popups.open_count, 0);

        // The text as the popup shows it: the paragraphs, with their bold runs.
        const shown = fixture.markdown_paragraphs(area.help_text); // qmllint disable unqualified
        compare(shown.length, data.paragraphs.length);
        const plain = shown.map(runs => runs.map(run => run.text).join(""));
        compare(plain, data.paragraphs.map(text => text.replace(/\*\*/g, "")));
        const runs = shown.reduce((all, one) => all.concat(one), []);
        compare(runs.filter(run => run.bold).map(run => run.text), data.bold);
    }

    // The rest is counted from the last move: a move while waiting starts the wait again. Timed with
    // the real timer: a slow machine only makes the popup later, unless it stalls the test for the
    // whole second between the two moves.
    function test_a_move_restarts_the_rest() {
        const tabs = make(1000, 900);
        const row = part(tabs, "sklane_role_row");
        const label = row.label;
        const area = row.help_area;
        area.delay = 1000;
        let opened_at = 0;
        area.popup_idChanged.connect(() => {
            if (area.popup_id !== 0 && opened_at === 0)
                opened_at = Date.now();
        });
        mouseMove(label, 12, 5);
        wait(300);
        mouseMove(label, 20, 6);
        const moved_at = Date.now();
        verify(opened_at === 0, "nothing opens before the second move");
        tryVerify(() => opened_at !== 0, 5000, "the popup opens after the rest");
        // The first move's wait would have ended about 700 ms after the second move; the timer may
        // fire a little early (a coarse timer).
        verify(opened_at - moved_at >= 900, "opened " + (opened_at - moved_at) + " ms after the second move");
        compare(WindowGlobals.popups.open_count, 1);
    }

    function test_labels_without_help_open_nothing() {
        const tabs = make(1000, 900);
        for (const name of ["webserver_enabled_row", "sklane_enabled_row"])
            compare(part(tabs, name).label.children.length, 0, name);
        compare(part(tabs, "webserver_port_label").children.length, 0);
    }

    // The room code

    function test_code_link_and_regenerate() {
        const tabs = make(1000, 900);
        const domain = SettingsWindowGlobals.sharing_domain;
        verify(domain.length > 0 && domain.indexOf("/") < 0 && domain.indexOf(":") < 0, domain);
        const code = part(tabs, "sklane_code_text");
        compare(code.text, "12345678", "the code and nothing else");
        // The link opens whatever the choices and the toggle show, before any Apply.
        mouseClick(tile(part(tabs, "sklane_mode_row"), "Deck Grid"));
        mouseClick(part(tabs, "sklane_link_area"));
        compare(recorder.calls, ["open_link"]); // qmllint disable unqualified
        compare(recorder.last("open_link"), ["https://12345678." + domain]);

        // "Regenerate Code" asks once and leaves the form, and what is pending, alone.
        const before = JSON.stringify(SettingsWindowGlobals.settings_form.form);
        verify(SettingsWindowGlobals.settings_form.pending_changes);
        form_spy.clear();
        mouseClick(part(tabs, "regenerate_code_button"));
        compare(recorder.count("regenerate_room_code"), 1);
        compare(form_spy.count, 0);
        compare(JSON.stringify(SettingsWindowGlobals.settings_form.form), before);
        verify(SettingsWindowGlobals.settings_form.pending_changes, "the mode stays pending");

        // The program's new code shows at once and the link follows it.
        tabs.room_code = "00417391";
        compare(code.text, "00417391");
        mouseClick(part(tabs, "sklane_link_area"));
        compare(recorder.last("open_link"), ["https://00417391." + domain]);
        // No code: the address without one.
        tabs.room_code = "";
        compare(code.text, "");
        mouseClick(part(tabs, "sklane_link_area"), 1, 1);
        compare(recorder.last("open_link"), ["https://." + domain]);
    }

    function test_the_window_code_shows_at_once() {
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        win.current_tab = 7;
        waitForRendering(win.contentItem);
        const code = T.find(win.tabs.current_page, "sklane_code_text");
        compare(code.text, "12345678");
        win.room_code = "55500011";
        compare(code.text, "55500011");
    }

    // Accessibility

    function test_accessible_elements_and_set_value() {
        const tabs = make(1000, 900);
        const elements = fixture.accessible_elements(tabs.current_page); // qmllint disable unqualified
        const texts = elements.filter(e => e.role === Accessible.StaticText);
        const edits = elements.filter(e => e.role === Accessible.EditableText);
        compare(texts.length + edits.length, elements.length, "only texts and text inputs");
        compare(texts.map(e => e.name), ["Enable Webserver", "Disabled", "Webserver Port", "Web Viewer Mode",
                                         "Big Display", "Deck Grid", "Enable Skerrowlane", "Disabled",
                                         "Skerrowlane Mode", "Big Display", "Deck Grid", "Skerrowlane Role",
                                         "Primary", "Backup", "12345678", "Regenerate Code"]);
        compare(edits.map(e => e.value), ["8080"]);
        compare(edits.map(e => e.description), [""], "no placeholder");
        compare(edits[0].object.objectName, "webserver_port_edit");
        // Qt 6.4 lets assistive technology move the focus to any text; nothing else is offered.
        for (const e of texts)
            compare(e.actions.filter(action => action !== "SetFocus"), [], e.name + " offers no action");

        const edit = part(tabs, "webserver_port_edit");
        verify(fixture.set_accessible_value(edit, "9443"));
        compare(form("webserver_port"), "9443", "the row's edit ran");
        compare(shown_help(part(tabs, "webserver_address_help").text).code, ["https://<your-ip>:9443"]);
        // The number input is not asked: the text reaches the row's edit as it is, and still cannot
        // change the link.
        verify(fixture.set_accessible_value(edit, "1](x)"));
        compare(edit.text, "1](x)");
        compare(form("webserver_port"), "1](x)", "the row's edit ran");
        compare(shown_help(part(tabs, "webserver_address_help").text).links,
                [{ text: "https://localhost:1](x)", link: "https://localhost:1](x)" }]);
    }

    // The picture

    function pixel_at(frame, item, root, dx, dy) {
        const at = item.mapToItem(root, dx, dy);
        return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    // Whether some pixel inside `item`'s w x h is exactly `colour`.
    function drawn_in(frame, item, root, w, h, colour) {
        for (let y = 0; y < h; ++y) {
            for (let x = 0; x < w; ++x) {
                if (pixel_at(frame, item, root, x, y) === colour)
                    return true;
            }
        }
        return false;
    }

    function test_web_page_screenshot() {
        const win = createTemporaryObject(window_component, test_case);
        verify(win);
        win.current_tab = 7;
        waitForRendering(win.contentItem);
        wait(200);
        const root = win.contentItem;
        const page = win.tabs.current_page;
        compare(page.objectName, "SettingsWebPage");
        const frame = grabImage(root);
        compare([frame.width, frame.height], [700, 600]);

        const code = T.find(page, "sklane_code_text");
        compare(code.text, "12345678");
        verify(drawn_in(frame, code, root, code.width, code.height, "#64c864"), "the code in #64c864");
        const labels = [T.find(page, "webserver_enabled_row").label, T.find(page, "webserver_port_label"),
                        T.find(page, "webviewer_mode_row").label, T.find(page, "sklane_enabled_row").label,
                        T.find(page, "sklane_mode_row").label, T.find(page, "sklane_role_row").label];
        const texts = [];
        for (const label of labels)
            texts.push(label.text);
        compare(texts, ["Enable Webserver", "Webserver Port", "Web Viewer Mode", "Enable Skerrowlane",
                        "Skerrowlane Mode", "Skerrowlane Role"]);
        for (const label of labels)
            verify(drawn_in(frame, label, root, label.text_width, label.height, "#c8c8c8"), label.text + " in #c8c8c8");
        const help = T.find(page, "webserver_address_help");
        verify(drawn_in(frame, help, root, help.width, help.height, "#f5be41"), "the link in #f5be41");
        compare(T.find(page, "regenerate_code_button").text, "Regenerate Code");
        compare(T.find(page, "webserver_port_edit").text, "8080");
        frame.save(fixture.output_path("settings_web_page.png")); // qmllint disable unqualified
    }
}
