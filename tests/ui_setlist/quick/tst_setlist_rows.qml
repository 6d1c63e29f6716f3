// SetlistRow in the setlist window: its cells at 600, the time and title commits with what comes back from
// a real setlist, rows updated in place, the cue filter, the row menu with Open in Cue Editor and Delete,
// Add on an empty setlist and the two help popups.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.SetlistWindow

TestCase {
    id: test_case
    name: "SetlistRows"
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

    // A window over a real setlist holding `entries` ([title, offset] pairs), active for the keyboard.
    function make(entries) {
        const win = createTemporaryObject(window_component, test_case, { width: 600, height: 400 });
        verify(win !== null);
        const rig = fixture.attach_setlist(win); // qmllint disable unqualified
        rig.set_entries(entries);
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        return { win: win, rig: rig, table: findChild(win.contentItem, "SetlistTable") };
    }

    // Every request the window raises, as [name, arguments...].
    function record(win) {
        const log = [];
        win.filter_cues_to_entry.connect(entry => log.push(["filter_cues_to_entry", entry]));
        win.rename_setlist_entry.connect((entry, title) => log.push(["rename_setlist_entry", entry, title]));
        win.set_setlist_entry_time.connect((h, m, s, entry, f) => log.push(["set_setlist_entry_time", h, m, s, entry, f]));
        win.remove_entry.connect((row, title) => log.push(["remove_entry", row, title]));
        win.open_in_cue_editor.connect(title => log.push(["open_in_cue_editor", title]));
        return log;
    }

    function input(t, row, name) {
        const item = findChild(t.table.row_at(row), name);
        verify(item !== null, name);
        return item;
    }

    // Focus in (which selects the whole text), then the keys of `text`; "" empties the field.
    function type_into(field, text) {
        field.forceActiveFocus();
        verify(field.activeFocus);
        compare(field.selectedText, field.text, "focus in selects all");
        if (text === "")
            keyClick(Qt.Key_Backspace);
        for (const c of text)
            keyClick(c);
    }

    // The keyboard focus out of the row, to an item outside the table.
    function leave(t) {
        const away = findChild(t.win.contentItem, "focus_area");
        away.forceActiveFocus();
        verify(away.activeFocus);
    }

    function times(row) {
        return [row.hours, row.minutes, row.seconds, row.frames];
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

    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_row_cells_at_600() {
        const t = make([["a", 0], ["b", 0], ["c", 0]]);
        for (let i = 0; i < 3; ++i)
            compare(rect_in_window(t.table.row_at(i)), [0, 85 + 40 * i, 600, 40], "row " + i);
        const row = t.table.row_at(1);
        const top = 125;
        const cell = findChild(row, "filter_cell");
        compare(rect_in_window(cell), [0, top, 30, 40]);
        const icon = findChild(row, "filter_icon");
        compare(rect_in_window(icon), [3, top + 8, 24, 24]);
        compare(rect_in_window(findChild(row, "title_cell")), [30, top, 300, 40]);
        compare(rect_in_window(findChild(row, "title_input")), [35, top + 5, 300, 30]);
        const cells = ["hours_cell", "minutes_cell", "seconds_cell", "frames_cell"];
        for (let i = 0; i < 4; ++i)
            compare(rect_in_window(findChild(row, cells[i])), [360 + 60 * i, top, 60, 40], cells[i]);
        compare(rect_in_window(findChild(row, "row_line")), [0, top + 39, 600, 1]);
        // The colours follow the table's filter row.
        compare([String(cell.color), String(icon.color)], ["#464646", "#c8c8c8"]);
        t.win.filter_row = 1;
        compare([String(cell.color), String(icon.color)], ["#c88c32", "#323232"]);
        compare(String(findChild(t.table.row_at(0), "filter_cell").color), "#464646");
    }

    function test_time_commits() {
        // [what, field, typed, leave by Enter?, sent or null, shown afterwards (hours, minutes)]
        const cases = [
            ["emptied minutes and Enter", "minutes_input", "", true, ["00", "00", "07", 0, "00"], ["00", "00"]],
            ["hours 99 and Enter", "hours_input", "99", true, ["23", "05", "07", 0, "00"], ["23", "05"]],
            ["hours 23 stays", "hours_input", "23", true, ["23", "05", "07", 0, "00"], ["23", "05"]],
            ["minutes 99 are sent as they are", "minutes_input", "99", true, ["00", "99", "07", 0, "00"], ["01", "39"]],
            ["minutes 75 come back as one more hour", "minutes_input", "75", false, ["00", "75", "07", 0, "00"], ["01", "15"]],
            ["emptied minutes left", "minutes_input", "", false, ["00", "00", "07", 0, "00"], ["00", "00"]],
            ["an unchanged field left", "minutes_input", "05", false, null, ["00", "05"]],
            ["an unchanged field and Enter", "seconds_input", "07", true, null, ["00", "05"]],
        ];
        for (const [what, name, typed, by_enter, sent, shown] of cases) {
            const t = make([["Opener", 307]]); // 00:05:07:00
            const log = record(t.win);
            const field = input(t, 0, name);
            type_into(field, typed);
            if (by_enter)
                keyClick(Qt.Key_Return);
            else
                leave(t);
            compare(log, sent === null ? [] : [["set_setlist_entry_time"].concat(sent)], what);
            const row = t.table.row_at(0);
            compare([row.hours, row.minutes], shown, what);
            compare(input(t, 0, name).text, times(row)[["hours_input", "minutes_input", "seconds_input", "frames_input"].indexOf(name)], what + ": the field shows the stored text");
        }
    }

    function test_only_the_edited_time_field_is_sent() {
        const t = make([["Opener", 307]]);
        const log = record(t.win);
        type_into(input(t, 0, "minutes_input"), "5");
        // Moving to the seconds commits the minutes; Enter there sends the stored minutes with them.
        type_into(input(t, 0, "seconds_input"), "09");
        keyClick(Qt.Key_Return);
        compare(log, [["set_setlist_entry_time", "00", "5", "07", 0, "00"], ["set_setlist_entry_time", "00", "05", "09", 0, "00"]]);
        compare(t.rig.offsets(), [309]);
    }

    function test_title_commits() {
        // [what, typed, leave by Enter?, sent (null: nothing), the stored title afterwards]
        const cases = [
            ["a title and Enter", "Opener", true, "Opener", "Opener"],
            ["a title left", "Opener", false, "Opener", "Opener"],
            ["an emptied title left", "", false, null, "Old"],
            ["Enter on an emptied title", "", true, "", ""],
            ["the stored title left", "Old", false, null, "Old"],
        ];
        for (const [what, typed, by_enter, sent, stored] of cases) {
            const t = make([["Old", 0]]);
            const log = record(t.win);
            type_into(input(t, 0, "title_input"), typed);
            if (by_enter)
                keyClick(Qt.Key_Return);
            else
                leave(t);
            compare(log, sent === null ? [] : [["rename_setlist_entry", 0, sent]], what);
            compare(t.rig.titles(), [stored], what);
            compare(t.table.row_at(0).title, stored, what);
        }
    }

    // A click on an empty part of the window leaves the field: a changed title commits, a changed time too.
    function test_a_click_beside_the_table_leaves_the_field() {
        const t = make([["Old", 0]]);
        const log = record(t.win);
        const band = findChild(t.win.contentItem, "command_row");
        type_into(input(t, 0, "title_input"), "New");
        mouseClick(band, 300, 15);
        verify(!input(t, 0, "title_input").activeFocus);
        type_into(input(t, 0, "seconds_input"), "9");
        mouseClick(band, 300, 15);
        compare(log, [["rename_setlist_entry", 0, "New"], ["set_setlist_entry_time", "00", "00", "9", 0, "00"]]);
        compare(t.rig.titles(), ["New"]);
        compare(t.rig.offsets(), [9]);
    }

    function test_a_commit_leaves_other_rows_as_they_are() {
        const t = make([["a", 0], ["b", 0], ["c", 0], ["d", 0]]);
        const half = input(t, 3, "title_input");
        type_into(half, "Half");
        const row3 = t.table.row_at(3);
        // Row 1's title stored while row 3 is being typed into.
        t.win.rename_setlist_entry(1, "Renamed");
        compare(t.table.row_at(1).title, "Renamed");
        verify(t.table.row_at(3) === row3, "row 3 is the same item");
        compare(input(t, 3, "title_input").text, "Half");
        verify(input(t, 3, "title_input").activeFocus);
    }

    function test_filter_cell() {
        const t = make([["a", 0], ["b", 0], ["c", 0]]);
        const log = record(t.win);
        const cell = findChild(t.table.row_at(2), "filter_cell");
        mouseClick(cell, 15, 20);
        compare(t.win.filter_row, 2);
        mouseClick(cell, 15, 20);
        compare(t.win.filter_row, -1);
        compare(log, [["filter_cues_to_entry", 2], ["filter_cues_to_entry", -1]]);
        // A right press is the menu, not the filter; a left click elsewhere in the row neither.
        mouseClick(cell, 15, 20, Qt.RightButton);
        mouseClick(findChild(t.table.row_at(2), "title_cell"), 100, 20);
        compare(log.length, 2);
        compare(t.win.filter_row, -1);
        // The index stays across a refill.
        mouseClick(findChild(t.table.row_at(1), "filter_cell"), 15, 20);
        t.rig.set_entries([["x", 0], ["y", 0]]);
        compare(t.win.filter_row, 1);
    }

    function right_press(item) {
        mousePress(item, 10, 10, Qt.RightButton);
        mouseRelease(item, 10, 10, Qt.RightButton);
    }

    function test_row_menu_opens_below_its_row() {
        const t = make([["a", 0], ["b", 0], ["c", 0]]);
        for (const n of [0, 2, 2]) {
            right_press(findChild(t.table.row_at(n), "filter_cell"));
            const menus = popup_named("SetlistRowMenu");
            compare(menus.length, 1, "one menu after row " + n);
            compare(t.table.row_menu_id, menus[0]);
            const menu = WindowGlobals.popups.item(menus[0]);
            compare(rect_in_window(menu), [0, 85 + 40 * (n + 1), 170, 60], "below row " + n);
            compare(rect_in_window(findChild(menu, "open_entry")), [1, 85 + 40 * (n + 1) + 1, 168, 29]);
            compare(rect_in_window(findChild(menu, "delete_entry")), [1, 85 + 40 * (n + 1) + 30, 168, 29]);
        }
        // A right press on a title or a time field opens none.
        WindowGlobals.popups.close_all();
        right_press(findChild(t.table.row_at(1), "title_input"));
        right_press(findChild(t.table.row_at(1), "minutes_input"));
        compare(popup_named("SetlistRowMenu").length, 0);
        // The entries' hover highlight.
        right_press(findChild(t.table.row_at(0), "filter_cell"));
        const menu = WindowGlobals.popups.item(t.table.row_menu_id);
        const open = findChild(menu, "open_entry");
        mouseMove(open, 20, 10);
        compare(String(findChild(open, "entry_highlight").color), "#3c3c3c");
        compare(findChild(open, "entry_label").Accessible.name, "Open in Cue Editor");
        compare(findChild(findChild(menu, "delete_entry"), "entry_label").Accessible.name, "Delete");
    }

    function choose(t, row, entry) {
        right_press(findChild(t.table.row_at(row), "filter_cell"));
        const id = t.table.row_menu_id;
        mouseClick(findChild(WindowGlobals.popups.item(id), entry));
        verify(!WindowGlobals.popups.is_open(id), entry + " closes the menu");
        compare(t.table.row_menu_id, 0);
    }

    function test_open_in_cue_editor() {
        const t = make([["Opener", 0], ["", 0]]);
        const log = record(t.win);
        choose(t, 0, "open_entry");
        choose(t, 1, "open_entry");
        compare(log, [["open_in_cue_editor", "Opener"], ["open_in_cue_editor", ""]]);
        compare(t.rig.titles(), ["Opener", ""]);
    }

    function test_delete_takes_the_clicked_row() {
        const t = make([["a", 1], ["dup", 2], ["b", 3], ["dup", 4]]);
        const log = record(t.win);
        choose(t, 3, "delete_entry");
        compare(log, [["remove_entry", 3, "dup"]]);
        compare(t.rig.titles(), ["a", "dup", "b"]);
        compare(t.rig.offsets(), [1, 2, 3]);
        choose(t, 0, "delete_entry");
        compare(t.rig.titles(), ["dup", "b"]);
        compare(popup_named("SetlistRowMenu").length, 0);
    }

    function test_add_on_an_empty_setlist() {
        const t = make([]);
        mouseClick(findChild(t.win.contentItem, "add_button"));
        compare(t.rig.row_count(), 1);
        const row = t.table.row_at(0);
        verify(row !== null);
        compare(rect_in_window(row), [0, 85, 600, 40]);
        verify(findChild(row, "title_input").activeFocus);
        tryCompare(t.table, "editing_row", -1);
        keyClick("X");
        keyClick(Qt.Key_Return);
        compare(t.rig.titles(), ["X"]);
    }

    function test_help_popups() {
        const t = make([["A *starred* title", 0]]);
        const row = t.table.row_at(0);
        const cases = [
            ["filter_help_area", "SetlistTableHelpPopupA", "**Click** to filter cues to this track (click again to clear).\n\n**Right-click** for more: open in the cue editor, or delete.", Text.MarkdownText],
            ["title_help_area", "SetlistTableHelpPopupB", "A *starred* title", Text.PlainText],
        ];
        for (const [name, popup, text, format] of cases) {
            const area = findChild(row, name);
            mouseMove(area, 12, 10);
            verify(area.waiting, name);
            area.rest_elapsed();
            const ids = popup_named(popup);
            compare(ids.length, 1, popup);
            const help = WindowGlobals.popups.item(ids[0]);
            const body = findChild(help, "help_text");
            compare(body.text, text);
            compare(body.textFormat, format, popup);
            const at = help.mapToItem(area, 0, 0);
            fuzzyCompare(at.x, 12, 1);
            fuzzyCompare(at.y, 18, 1);
            mouseMove(findChild(t.win.contentItem, "command_row"), 300, 20);
            compare(popup_named(popup).length, 0, popup + " closes on leave");
        }
    }
}
