// SetlistWindow: the command row's and the table's geometry, the Sort menu, the Clear question, Escape,
// the Import help and the Import button's press, and Add, Sort and Clear on a real setlist.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.SetlistWindow

TestCase {
    id: test_case
    name: "SetlistWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        SetlistWindow {
            visible: true
        }
    }

    function entry(title, index) {
        return { title: title, hours: "00", minutes: "00", seconds: "0" + (index % 10), frames: "00", index: index };
    }

    function numbered(count) {
        const records = [];
        for (let i = 0; i < count; ++i)
            records.push(entry("Track " + i, i));
        return records;
    }

    function make(rows) {
        const win = createTemporaryObject(window_component, test_case, { width: 600, height: 400 });
        verify(win !== null);
        if (rows !== undefined)
            win.setlist_rows = fixture.make_rows(rows); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        return win;
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function record(win) {
        const log = [];
        for (const name of ["add_entry", "sort_entries", "clear_setlist", "import_setlist", "export_setlist"])
            win[name].connect(() => log.push(name));
        return log;
    }

    function popup_named(name) {
        const ids = [];
        for (let id = 1; id < 1000; ++id) {
            const item = WindowGlobals.popups.item(id);
            if (item && item.objectName === name)
                ids.push(id);
        }
        return ids;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_window_frame() {
        const win = make([]);
        compare(win.title, "Set List");
        compare(win.minimumWidth, 600);
        compare(win.minimumHeight, 400);
        verify((win.flags & Qt.WindowStaysOnTopHint) !== 0);
        compare(String(win.color), "#1c1c1c");
    }

    function test_command_row_geometry() {
        const win = make([]);
        const clear = part(win, "clear_button");
        const add = part(win, "add_button");
        const imp = part(win, "import_button");
        const exp = part(win, "export_button");
        const row = part(win, "command_row");
        compare(rect_in_window(row), [0, 10, 600, 35]);
        compare(clear.mapToItem(null, 0, 0).x, 5);
        fuzzyCompare(add.x - (clear.x + clear.width), 354, 1e-6);
        fuzzyCompare(imp.x - (add.x + add.width), 5.9, 1e-6);
        fuzzyCompare(exp.x - (imp.x + imp.width), 5.9, 1e-6);
        fuzzyCompare(exp.mapToItem(null, exp.width, 0).x, 595, 1e-6);
        for (const button of [clear, add, imp, exp]) {
            compare(button.mapToItem(null, 0, 0).y, 10);
            compare(button.height, 30);
        }
        // The buttons share the rest equally on top of their label widths.
        const extra = clear.width - clear.label_width;
        for (const button of [add, imp, exp])
            fuzzyCompare(button.width - button.label_width, extra, 1e-6);
        compare(rect_in_window(part(win, "SetlistTable")), [0, 45, 600, 355]);
        compare(win.list_visible_height, 315);
    }

    function test_header_geometry() {
        const win = make([]);
        compare(rect_in_window(part(win, "track_cell")), [0, 45, 348, 40]);
        compare(rect_in_window(part(win, "track_label")), [5, 50, 330, 30]);
        const cells = ["hour_cell", "min_cell", "sec_cell", "frame_cell"];
        for (let i = 0; i < cells.length; ++i) {
            const cell = part(win, cells[i]);
            compare(rect_in_window(cell), [360 + 60 * i, 45, 60, 40]);
            const separator = findChild(cell, "header_separator");
            compare(rect_in_window(separator), [360 + 60 * i, 45, 2, 40]);
        }
        const line = part(win, "header_line");
        compare(rect_in_window(line), [0, 45 + 39, 600, 1]);
        compare(String(part(win, "header_strip").color), "#141414");
        for (const [name, text] of [["track_label", "Track"], ["hour_label", "Hour"], ["min_label", "Min"], ["sec_label", "Sec"], ["frame_label", "Frame"]])
            compare(part(win, name).Accessible.name, text);
    }

    function test_rows_show_their_entries() {
        const win = make([entry("Opener", 0), entry("Closer", 1)]);
        const table = part(win, "SetlistTable");
        const row = table.row_at(1);
        verify(row !== null);
        compare(rect_in_window(row), [0, 85 + 40, 600, 40]);
        compare(findChild(row, "title_input").text, "Closer");
        compare(findChild(row, "seconds_input").text, "01");
    }

    function test_sort_menu() {
        const win = make(numbered(3));
        const log = record(win);
        const header = part(win, "header_area");
        // A right press anywhere on the header, the empty band and a separator among them.
        for (const x of [30, 352, 361, 590]) {
            mousePress(header, x, 12, Qt.RightButton);
            mouseRelease(header, x, 12, Qt.RightButton);
            const menus = popup_named("SetlistTimeEntryPopup");
            compare(menus.length, 1, "one menu at " + x);
            const menu = WindowGlobals.popups.item(menus[0]);
            const at = menu.mapToItem(null, 0, 0);
            compare([at.x, at.y], [Math.min(x, 600 - 120), 45 + 12], "at the pointer " + x);
            compare([menu.width, menu.height], [120, 30]);
        }
        // A left press opens none; presses in the list open none either.
        WindowGlobals.popups.close_all();
        mouseClick(header, 100, 12, Qt.LeftButton);
        const list = part(win, "setlist_rows_view");
        mouseClick(list, 100, 20, Qt.RightButton);
        compare(popup_named("SetlistTimeEntryPopup").length, 0);
        compare(log, []);

        mouseClick(header, 40, 10, Qt.RightButton);
        const id = popup_named("SetlistTimeEntryPopup")[0];
        const sort = findChild(WindowGlobals.popups.item(id), "sort_entry");
        compare(findChild(WindowGlobals.popups.item(id), "sort_label").Accessible.name, "Sort");
        mouseClick(sort, 20, 15);
        compare(log, ["sort_entries"]);
        verify(!WindowGlobals.popups.is_open(id));
        compare(part(win, "SetlistTable").sort_menu_id, 0);
    }

    function test_commands_raise_their_signals() {
        const win = make([]);
        const log = record(win);
        mouseClick(part(win, "add_button"));
        mouseClick(part(win, "import_button"));
        mouseClick(part(win, "export_button"));
        compare(log, ["add_entry", "import_setlist", "export_setlist"]);
    }

    function open_question(win) {
        mouseClick(part(win, "clear_button"));
        const ids = popup_named("SetlistConfirmDialog");
        compare(ids.length, 1);
        // The question as the operator sees it before the next click: laid out.
        waitForRendering(win.contentItem);
        return ids[0];
    }

    function test_clear_question_placement_and_looks() {
        const win = make([]);
        const id = open_question(win);
        const dialog = WindowGlobals.popups.item(id);
        const at = dialog.mapToItem(null, 0, 0);
        compare([at.x, at.y, dialog.width, dialog.height], [200, 155, 200, 100]);
        compare(findChild(dialog, "message_text").text, "You sure boo?");
        compare(String(findChild(dialog, "dialog_panel").color), "#1e1e1e");
        compare(String(findChild(dialog, "yes_button").background), "#c80000");
        compare(String(findChild(dialog, "no_button").background), "#b48200");
        // A second Clear replaces it: never two questions.
        mouseClick(part(win, "clear_button"));
        compare(popup_named("SetlistConfirmDialog").length, 1);
        verify(!WindowGlobals.popups.is_open(id));
    }

    function test_yes_clears_before_the_question_closes() {
        const win = make([]);
        const seen = [];
        win.clear_setlist.connect(() => seen.push(WindowGlobals.popups.is_open(win.confirm_popup)));
        const id = open_question(win);
        mouseClick(findChild(WindowGlobals.popups.item(id), "yes_button"));
        compare(seen, [true]);
        verify(!WindowGlobals.popups.is_open(id));
    }

    function test_answers_that_change_nothing() {
        const win = make([]);
        const log = record(win);
        const cases = [
            ["No", dialog => mouseClick(findChild(dialog, "no_button"))],
            ["message", dialog => mouseClick(findChild(dialog, "message_text"))],
            ["press outside", () => mouseClick(part(win, "SetlistTable"), 300, 250)],
            ["Escape", () => keyClick(Qt.Key_Escape)],
        ];
        for (const [what, act] of cases) {
            const id = open_question(win);
            act(WindowGlobals.popups.item(id));
            verify(!WindowGlobals.popups.is_open(id), what);
            verify(win.visible, what + " leaves the window shown");
        }
        compare(log, []);
    }

    function test_yes_released_outside_keeps_the_question() {
        const win = make([]);
        const log = record(win);
        const id = open_question(win);
        const yes = findChild(WindowGlobals.popups.item(id), "yes_button");
        mousePress(yes, 10, 10);
        mouseMove(yes, -150, 200);
        mouseRelease(yes, -150, 200);
        verify(WindowGlobals.popups.is_open(id));
        compare(log, []);
    }

    function test_escape_hides() {
        const win = make([]);
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        mouseClick(part(win, "focus_area"), 300, 200);
        keyClick(Qt.Key_Escape);
        verify(!win.visible);
    }

    function test_import_help() {
        const win = make([]);
        // Wide enough for the help to open where it is placed, not moved back inside the window.
        win.width = 3000;
        waitForRendering(win.contentItem);
        const area = part(win, "import_help_area");
        mouseMove(area, 30, 12);
        verify(area.waiting);
        compare(popup_named("SetlistHelpPopup").length, 0);
        area.rest_elapsed();
        const ids = popup_named("SetlistHelpPopup");
        compare(ids.length, 1);
        compare(win.import_help_popup_id, ids[0]);
        const help = WindowGlobals.popups.item(ids[0]);
        const at = help.mapToItem(area, 0, 0);
        // The button stands at a fractional x; the popup at whole pixels.
        fuzzyCompare(at.x, 30, 1);
        fuzzyCompare(at.y, 20, 1);
        const text = findChild(help, "help_text");
        verify(text.text.indexOf("**CSV**") >= 0);
        compare([help.width, help.height], [Math.max(0, help.implicitWidth), Math.max(0, help.implicitHeight)]);
        mouseMove(part(win, "SetlistTable"), 300, 200);
        compare(win.import_help_popup_id, 0);
        compare(popup_named("SetlistHelpPopup").length, 0);
    }

    // A press on Import darkens its face to half its value, the hover help over it notwithstanding, and the
    // release brings it back; the press released inside is Import.
    function test_import_press_darkens() {
        const win = make([]);
        const log = record(win);
        const button = part(win, "import_button");
        const face = findChild(button, "face");
        compare(String(face.color), "#1f1f1f");
        mousePress(button, 10, 10);
        verify(button.pressed);
        tryCompare(face, "color", Qt.color("#0f0f0f"), 1000);
        mouseRelease(button, 10, 10);
        tryCompare(face, "color", Qt.color("#1f1f1f"), 1000);
        compare(log, ["import_setlist"]);
    }

    function test_import_help_waits_its_half_second() {
        const win = make([]);
        const area = part(win, "import_help_area");
        mouseMove(area, 20, 10);
        wait(200);
        compare(popup_named("SetlistHelpPopup").length, 0);
        tryVerify(() => popup_named("SetlistHelpPopup").length === 1, 3000);
    }

    function test_add_sort_clear_on_a_real_setlist() {
        const win = make();
        const rig = fixture.attach_setlist(win); // qmllint disable unqualified
        const entries = [];
        for (let i = 0; i < 20; ++i)
            entries.push(["Track " + i, i]);
        rig.set_entries(entries);
        // 400 visible: the table is shown 315 high here, so make it 400 as the handlers' case.
        win.height = 485;
        tryCompare(win, "list_visible_height", 400);
        mouseClick(part(win, "add_button"));
        compare(rig.row_count(), 21);
        compare(win.list_scroll_y, -440);
        const table = part(win, "SetlistTable");
        tryCompare(table, "editing_row", -1);
        const row = table.row_at(20);
        verify(row !== null);
        verify(findChild(row, "title_input").activeFocus);
        mouseClick(part(win, "add_button"));
        compare(rig.row_count(), 21);

        rig.set_entries([["a", 30], ["b", 10], ["c", "NaN"], ["d", 10], ["e", 20]]);
        mouseClick(part(win, "header_area"), 50, 10, Qt.RightButton);
        const id = popup_named("SetlistTimeEntryPopup")[0];
        mouseClick(findChild(WindowGlobals.popups.item(id), "sort_entry"));
        compare(rig.titles(), ["b", "d", "e", "a", "c"]);
        compare(rig.offsets(), [10, 10, 20, 30, "NaN"]);
        compare(table.row_at(0).title, "b");

        const question = open_question(win);
        mouseClick(findChild(WindowGlobals.popups.item(question), "yes_button"));
        compare(rig.row_count(), 0);
        mouseClick(part(win, "add_button"));
        compare(rig.titles(), [""]);
        compare(rig.offsets(), [0]);
    }
}
