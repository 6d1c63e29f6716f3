// CueListWindow: toolbar layout, the table's edits relayed with their cue, Import and Export, the clear
// question (placement, Yes, No, clicks elsewhere, hiding, one at a time), Escape, scrolling and focus.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueListWindow

TestCase {
    id: test_case
    name: "CueListWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        CueListWindow {
            visible: true
        }
    }

    SignalSpy {
        id: closed_spy
        target: WindowGlobals.popups
        signalName: "closed"
    }

    function cue(track, id, label) {
        return { beat_text: "1.00", label: label, timecode: "00:00:01:00", extra_text: track, id: id, time: 1, beat_sync: false };
    }

    function numbered(count) {
        const records = [];
        for (let i = 0; i < count; ++i)
            records.push(cue("Track " + (i % 3), i, "Cue " + (i + 1)));
        return records;
    }

    function make(properties) {
        const win = createTemporaryObject(window_component, test_case, Object.assign({ width: 600, height: 400 }, properties || {}));
        verify(win !== null);
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        return win;
    }

    function activate(win) {
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    // Every root signal, in order, as [name, arguments...].
    function record(win) {
        const log = [];
        win.rename_cue.connect((track, id, label) => log.push(["rename_cue", track, id, label]));
        win.set_cue_time_text.connect((track, id, text) => log.push(["set_cue_time_text", track, id, text]));
        win.set_cue_beat.connect((track, id, text) => log.push(["set_cue_beat", track, id, text]));
        win.set_cue_beat_sync.connect((track, id, on) => log.push(["set_cue_beat_sync", track, id, on]));
        win.delete_cue.connect((track, id) => log.push(["delete_cue", track, id]));
        win.edit_cue_script.connect((track, id, label) => log.push(["edit_cue_script", track, id, label]));
        win.clear_cues.connect(() => log.push(["clear_cues"]));
        win.import_cues.connect(() => log.push(["import_cues"]));
        win.export_cues.connect(() => log.push(["export_cues"]));
        return log;
    }

    // [x, y, width, height] of an item in the window.
    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function click(item) {
        mouseClick(item, item.width / 2, item.height / 2);
    }

    function dialog(win) {
        return win.confirm_popup === 0 ? null : WindowGlobals.popups.item(win.confirm_popup);
    }

    // Clear, then the frame that shows the question, as the operator sees it before the next click.
    function ask(win) {
        click(part(win, "clear_button"));
        verify(win.confirm_popup !== 0, "Clear asks");
        waitForRendering(win.contentItem);
        return dialog(win);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_layout_data() {
        return [
            { tag: "600 x 400", width: 600, height: 400 },
            { tag: "1000 x 600", width: 1000, height: 600 },
        ];
    }

    // Smaller than the opener's 600 x 400, down to the least size: the toolbar keeps its buttons whole
    // and the table gets what is left.
    function test_shrinks_to_the_contents_least_size() {
        const win = make();
        const least = [win.minimumWidth, win.minimumHeight];
        verify(least[0] < 600 && least[1] < 400, "below the opener's size: " + least);
        win.width = least[0];
        win.height = least[1];
        waitForRendering(win.contentItem);
        compare(rect_in_window(part(win, "content_area")), [0, 10, least[0], 35]);
        for (const name of ["clear_button", "import_button", "export_button"]) {
            const button = part(win, name);
            verify(button.width >= Math.ceil(button.implicitWidth), name + " whole");
        }
        win.height = 200;
        waitForRendering(win.contentItem);
        compare(rect_in_window(part(win, "content_area"))[3], 190);
    }

    function test_layout(data) {
        const win = make({ width: data.width, height: data.height });
        compare(win.title, "Cue List");
        // The least size is the content's, with the 10 px above it: the buttons' least widths and the
        // padding by the toolbar row's 35 px; the table needs none.
        const least_width = ["clear_button", "import_button", "export_button"]
            .map(name => Math.ceil(part(win, name).implicitWidth)).reduce((a, b) => a + b) + 10;
        compare([win.minimumWidth, win.minimumHeight], [least_width, 45]);
        compare(rect_in_window(part(win, "content_area")), [0, 10, data.width, data.height - 10]);
        const row = part(win, "toolbar_row");
        compare(rect_in_window(row), [0, 10, data.width, 35]);

        // The gaps are 70 % and 1 % of the whole row; the buttons, 30 high at the row's top, share the rest
        // inside the 5 px padding, each growing by the same amount from its label's width.
        const names = ["clear_button", "wide_gap", "import_button", "narrow_gap", "export_button"];
        const cells = names.map(name => rect_in_window(part(win, name)));
        compare(cells[1][2], Math.round(0.70 * data.width * 1000) / 1000, "wide gap");
        compare(cells[3][2], Math.round(0.01 * data.width * 1000) / 1000, "narrow gap");
        compare(cells[0][0], 5);
        for (let i = 1; i < cells.length; ++i)
            fuzzyCompare(cells[i][0], cells[i - 1][0] + cells[i - 1][2], 0.001, names[i] + " follows");
        fuzzyCompare(cells[4][0] + cells[4][2], data.width - 5, 0.001, "Export ends 5 px from the edge");
        const grown = [0, 2, 4].map(i => cells[i][2] - Math.ceil(part(win, names[i]).implicitWidth));
        verify(grown[0] > 0, "the buttons grow: " + grown);
        fuzzyCompare(grown[1], grown[0], 0.001);
        fuzzyCompare(grown[2], grown[0], 0.001);
        for (const i of [0, 2, 4]) {
            compare([cells[i][1], cells[i][3]], [10, 30], names[i]);
            compare(String(part(win, names[i]).background), "#1f1f1f");
        }
        compare(["clear_button", "import_button", "export_button"].map(name => part(win, name).text), ["Clear", "Import", "Export"]);

        // The table takes the rest and shows no rows until the program installs its model.
        const table = part(win, "CueTableView");
        compare(rect_in_window(table), [0, 45, data.width, data.height - 45]);
        compare(win.list_height, data.height - 45 - 40);
        compare(table.row_list.count, 0);
        const titles = ["label_title_cell", "timecode_title_cell", "beat_title_cell", "beat_sync_title_cell", "script_title_cell"]
            .map(name => findChild(findChild(table, name), "title").text);
        compare(titles, ["Label", "Timecode", "Beat", "Beat\nSync", "Script"]);
    }

    function test_table_edits_leave_with_their_cue() {
        const win = make({ cue_table_rows: fixture.make_rows([cue("Track A", 7, "Drop"), cue("Tränk \"B\"", 9, "Break")]) }); // qmllint disable unqualified
        const table = part(win, "CueTableView");
        const log = record(win);
        // Each table signal, raised as the table raises it, comes out as the window's with the same arguments.
        const relays = [
            ["label_edited", ["Tränk \"B\"", 9, "Outro"], "rename_cue"],
            ["time_edited", ["Track A", 7, "00:01:00:00"], "set_cue_time_text"],
            ["beat_edited", ["", -1, "1e2"], "set_cue_beat"],
            ["beat_sync_toggled", ["Track A", 2147483647, true], "set_cue_beat_sync"],
            ["beat_sync_toggled", ["Track A", 7, false], "set_cue_beat_sync"],
            ["delete_clicked", ["Track A", 0], "delete_cue"],
            ["script_clicked", ["Tränk \"B\"", 9, "Break"], "edit_cue_script"],
        ];
        for (const [table_signal, args, window_signal] of relays) {
            log.length = 0;
            // The edits carry the row's record key last (here 0: none).
            table[table_signal](...(table_signal === "script_clicked" ? args : args.concat([0])));
            compare(log, [[window_signal].concat(args)], table_signal);
        }
        // From the rows themselves: the track and id come from the record.
        log.length = 0;
        const row = table.row_at(1);
        click(findChild(row, "script_button"));
        click(findChild(row, "delete_touch"));
        compare(log, [["edit_cue_script", "Tränk \"B\"", 9, "Break"], ["delete_cue", "Tränk \"B\"", 9]]);
    }

    // A row's edits name its own record by the rows' "key" role, whatever its id.
    function test_table_edits_carry_the_record_key() {
        const first = Object.assign(cue("T", 0, "a"), { key: 41 });
        const second = Object.assign(cue("T", 0, "b"), { key: 42 });
        const win = make({ cue_table_rows: fixture.make_rows([first, second]) }); // qmllint disable unqualified
        const table = part(win, "CueTableView");
        const keys = [];
        win.delete_cue.connect((track, id, key) => keys.push(["delete_cue", id, key]));
        win.rename_cue.connect((track, id, label, key) => keys.push(["rename_cue", id, label, key]));
        click(findChild(table.row_at(1), "delete_touch"));
        click(findChild(table.row_at(0), "delete_touch"));
        const label = findChild(table.row_at(1), "label_input");
        click(label);
        keyClick(Qt.Key_Return);
        compare(keys, [["delete_cue", 0, 42], ["delete_cue", 0, 41], ["rename_cue", 0, "b", 42]]);
    }

    function test_import_and_export_buttons() {
        const win = make();
        const log = record(win);
        click(part(win, "import_button"));
        compare(log, [["import_cues"]]);
        click(part(win, "export_button"));
        compare(log, [["import_cues"], ["export_cues"]]);
        compare(WindowGlobals.popups.open_count, 0, "neither asks anything");
    }

    function test_clear_question_layout() {
        const win = make();
        const log = record(win);
        const d = ask(win);
        compare(log, [], "Clear only asks");
        compare(WindowGlobals.popups.open_count, 1);
        // Centred over the content below the 10 px margin.
        compare(rect_in_window(d), [200, 155, 200, 100]);
        const panel = findChild(d, "dialog_panel");
        compare([panel.x, panel.y, panel.width, panel.height], [0, 0, 200, 100]);
        compare([String(panel.color), panel.border.width, String(panel.border.color)], ["#1e1e1e", 2, "#646464"]);
        const shadow = findChild(d, "dialog_shadow");
        compare([String(shadow.color), shadow.radius, shadow.horizontalOffset, shadow.verticalOffset], ["#cc000000", 20, 0, 0]);

        const yes = findChild(d, "yes_button");
        const no = findChild(d, "no_button");
        const message = findChild(d, "message_text");
        const in_panel = item => {
            const at = item.mapToItem(panel, 0, 0);
            return [Math.round(at.x * 1000) / 1000, Math.round(at.y * 1000) / 1000, item.width, item.height];
        };
        const yes_at = in_panel(yes);
        const no_at = in_panel(no);
        compare([yes_at[0], yes_at[2], yes_at[3]], [20, 64, 30]);
        compare([no_at[0], no_at[2], no_at[3]], [116, 64, 30]);
        compare(no_at[1], yes_at[1]);
        compare([yes.text, String(yes.background), no.text, String(no.background)], ["Yes", "#c80000", "No", "#b48200"]);
        compare([message.text, message.font.pixelSize, message.width, message.horizontalAlignment],
                ["You sure boo?", 16, 160, Text.AlignHCenter]);
        // The message follows the palette's foreground, near-black in the light scheme on the fixed dark panel.
        compare(String(message.color), "#ffffff");
        WindowGlobals.style_palette.dark = false;
        const light = [String(message.color), String(panel.color)];
        WindowGlobals.style_palette.dark = true;
        compare(light, ["#e6000000", "#1e1e1e"]);
        // Three equal gaps in the 100 px column under its 5 px padding.
        const message_at = in_panel(message);
        verify(message_at[3] > 0 && message_at[3] === Math.ceil(message_at[3]), "whole-pixel message height " + message_at[3]);
        const gaps = [message_at[1] - 5, yes_at[1] - (message_at[1] + message_at[3]), 100 - (yes_at[1] + 30)];
        verify(gaps[0] > 0, "gaps " + gaps);
        fuzzyCompare(gaps[1], gaps[0], 0.001);
        fuzzyCompare(gaps[2], gaps[0], 0.001);
    }

    function test_clear_question_outcomes_data() {
        return [
            { tag: "Yes", rows: 3, action: "yes", cleared: 1 },
            { tag: "Yes, empty list", rows: 0, action: "yes", cleared: 1 },
            { tag: "Yes, right button", rows: 3, action: "yes_right", cleared: 0 },
            { tag: "No", rows: 3, action: "no", cleared: 0 },
            { tag: "click on the panel", rows: 3, action: "panel", cleared: 0 },
            { tag: "click outside", rows: 3, action: "outside", cleared: 0 },
            { tag: "click on a row outside", rows: 3, action: "row", cleared: 0 },
            { tag: "window hidden", rows: 3, action: "hide", cleared: 0 },
        ];
    }

    function test_clear_question_outcomes(data) {
        const win = make({ cue_table_rows: fixture.make_rows(numbered(data.rows)) }); // qmllint disable unqualified
        const table = part(win, "CueTableView");
        const log = record(win);
        const d = ask(win);
        closed_spy.clear();
        switch (data.action) {
        case "yes": click(findChild(d, "yes_button")); break;
        case "yes_right": mouseClick(findChild(d, "yes_button"), 10, 10, Qt.RightButton); break;
        case "no": click(findChild(d, "no_button")); break;
        case "panel": mouseClick(findChild(d, "dialog_panel"), 6, 6); break;
        case "outside": click(part(win, "wide_gap")); break;
        case "row": click(findChild(table.row_at(1), "delete_touch")); break;
        case "hide": win.visible = false; break;
        }
        const expected = data.cleared ? [["clear_cues"]] : data.action === "row" ? [["delete_cue", "Track 1", 1]] : [];
        // A window shows that it was hidden once the platform has answered.
        tryCompare(win, "confirm_popup", 0, 1000);
        compare(log, expected, "the click went where it landed, and only Yes clears");
        compare(WindowGlobals.popups.open_count, 0);
        compare(closed_spy.count, 1, "closed once");
        compare(table.row_list.count, data.rows, "the window changes no row itself");
    }

    function test_second_clear_leaves_one_question() {
        const win = make({ cue_table_rows: fixture.make_rows(numbered(2)) }); // qmllint disable unqualified
        const log = record(win);
        const clear = part(win, "clear_button");
        ask(win);
        const first = win.confirm_popup;
        ask(win);
        const second = win.confirm_popup;
        verify(second !== first && second !== 0);
        verify(!WindowGlobals.popups.is_open(first));
        compare(WindowGlobals.popups.open_count, 1);
        // A click that reaches the button without a press in the window (keyboard, accessibility) too.
        clear.clicked();
        verify(!WindowGlobals.popups.is_open(second));
        compare(WindowGlobals.popups.open_count, 1);
        waitForRendering(win.contentItem);
        click(findChild(dialog(win), "yes_button"));
        compare(log, [["clear_cues"]], "one question, one clear");
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_escape_hides_without_the_close_request() {
        const win = make({ cue_table_rows: fixture.make_rows(numbered(3)) }); // qmllint disable unqualified
        let close_requests = 0;
        win.closing.connect(() => ++close_requests);
        const log = record(win);
        activate(win);
        ask(win);
        keyClick(Qt.Key_Escape);
        compare(win.visible, false, "Escape hides");
        compare(close_requests, 0, "without the close request");
        compare(WindowGlobals.popups.open_count, 0, "the question went with the window");
        compare(log, []);
        // The window manager's close is the other path: it asks the close request.
        win.visible = true;
        activate(win);
        win.close();
        compare(close_requests, 1);
    }

    function test_scroll_and_focus_from_the_program() {
        const win = make({ cue_table_rows: fixture.make_rows(numbered(50)) }); // qmllint disable unqualified
        const table = part(win, "CueTableView");
        const flickable = table.row_view.flickable;
        compare(win.list_height, 315);
        win.scroll_y = -(50 * 40 - win.list_height);
        compare(flickable.contentY, 50 * 40 - 315, "the program scrolls the list to the bottom");
        flickable.contentY = 120;
        compare(win.scroll_y, -120, "the list's own scrolling reaches the window");
        win.scroll_y = 0;
        activate(win);
        win.focus_row = 2;
        tryCompare(win, "focus_row", -1, 1000, "taken by the row");
        verify(findChild(table.row_at(2), "label_input").activeFocus);
        compare(flickable.contentY, 0, "a row in sight is focused where it stands");
    }
}
