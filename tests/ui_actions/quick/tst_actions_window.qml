// ActionsWindow: layout and limits, the period's fields (texts, picks that keep the seconds), Export,
// the two questions (placement, Yes, No, clicks elsewhere, one at a time) and the Clear Cache help.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.ActionsWindow

TestCase {
    id: test_case
    name: "ActionsWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        ActionsWindow {
            visible: true
        }
    }

    function make(properties) {
        const win = createTemporaryObject(window_component, test_case, Object.assign({ width: 500, height: 350 }, properties || {}));
        verify(win !== null);
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        return win;
    }

    // The window as the opener leaves it at 09:30:42.
    function shown() {
        return make({ export_start: fixture.record(2026, 3, 14, 5, 30, 42), // qmllint disable unqualified
                      export_end: fixture.record(2026, 3, 14, 9, 30, 42) }); // qmllint disable unqualified
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function fields(record) {
        return [record.year, record.month, record.day, record.hour, record.minute, record.second];
    }

    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        return [Math.round(at.x), Math.round(at.y), Math.round(item.width), Math.round(item.height)];
    }

    function click(item) {
        mouseClick(item, item.width / 2, item.height / 2);
    }

    // Every root signal, in order; a clearing notes whether its question was still open.
    function record(win) {
        const log = [];
        win.export_history.connect((start, end) => log.push(["export_history", fields(start), fields(end)]));
        win.clear_history.connect(() => log.push(["clear_history", WindowGlobals.popups.is_open(win.history_confirm_popup)]));
        win.clear_cache.connect(() => log.push(["clear_cache", WindowGlobals.popups.is_open(win.cache_confirm_popup)]));
        return log;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function test_layout_and_limits() {
        const win = shown();
        compare(win.title, "Actions");
        compare([win.minimumWidth, win.minimumHeight, win.maximumWidth, win.maximumHeight], [200, 200, 600, 520]);
        compare(fields(win.export_start), [2026, 3, 14, 5, 30, 42]);
        // Inset 8, then the column's padding 20: every child at x 28, 444 wide; packed at the top, 16 apart.
        const names = ["history_title", "export_title", "export_row", "clear_history_button", "separator_a",
                       "cache_title", "clear_cache_button", "separator_b"];
        let bottom = 28 - 16;
        for (const name of names) {
            const r = rect_in_window(part(win, name));
            compare([r[0], r[2]], [28, 444], name);
            compare(r[1], bottom + 16, name + " 16 below the one before");
            bottom = r[1] + r[3];
        }
        compare(rect_in_window(part(win, "clear_history_button"))[3], 30);
        compare(rect_in_window(part(win, "clear_cache_button"))[3], 30);
        compare(rect_in_window(part(win, "separator_a"))[3], 1);
        compare(part(win, "separator_a").color, "#5a5a5a");
        compare([part(win, "history_title").font.pixelSize, part(win, "export_title").font.pixelSize,
                 String(part(win, "export_title").color)], [16, 13, "#b4b4b4"]);
        // The fields share what the 110 px button column leaves, 32 high; Export at its column's left.
        const start = rect_in_window(part(win, "start_field"));
        const end = rect_in_window(part(win, "end_field"));
        const button = rect_in_window(part(win, "export_button"));
        compare([start[2], end[2], start[3], end[3]], [151, 151, 32, 32]);
        compare([end[0] - start[0], button[0], button[2], button[3]], [167, 362, 110, 32]);
        compare(button[1], start[1], "level with the fields");
    }

    function test_field_texts_data() {
        return [
            { tag: "midnight", at: [2025, 3, 5, 0, 7], text: "05/03/2025  12:07 AM" },
            { tag: "noon", at: [2025, 3, 5, 12, 7], text: "05/03/2025  12:07 PM" },
            { tag: "one in the afternoon", at: [2025, 3, 5, 13, 0], text: "05/03/2025  01:00 PM" },
            { tag: "14:07", at: [2025, 3, 5, 14, 7], text: "05/03/2025  02:07 PM" },
        ];
    }

    function test_field_texts(data) {
        const a = data.at;
        const win = make({ export_start: fixture.record(a[0], a[1], a[2], a[3], a[4], 59), // qmllint disable unqualified
                           export_end: fixture.record(a[0], a[1], a[2], a[3], a[4], 0) }); // qmllint disable unqualified
        compare(part(win, "start_field").text, data.text);
        compare(part(win, "end_field").text, data.text);
        compare(findChild(part(win, "start_field"), "field_text").text, data.text);
        compare(part(win, "start_field").Accessible.name, data.text);
    }

    // The picker's edits write the record field by field and keep its seconds; the other end is left alone.
    function test_picks_keep_the_seconds() {
        const win = shown();
        const picker = part(win, "start_field");
        click(picker);
        verify(picker.popup_id !== 0, "the panel opened");
        picker.set_twelve_hour(10);
        picker.set_minute(15);
        compare(fields(win.export_start), [2026, 3, 14, 10, 15, 42]);
        compare(picker.text, "14/03/2026  10:15 AM");
        picker.set_minute(16);
        compare(fields(win.export_start), [2026, 3, 14, 10, 16, 42], "only the minute moved");
        part(win, "end_field").select_pm(true);
        compare(fields(win.export_end), [2026, 3, 14, 21, 30, 42]);
        compare(fields(win.export_start), [2026, 3, 14, 10, 16, 42]);
        // A day the calendar does not have is kept as picked, for the export to refuse.
        part(win, "end_field").set_month(4);
        part(win, "end_field").set_day(31);
        compare(fields(win.export_end), [2026, 4, 31, 21, 30, 42]);
        // Written from outside (a new show): the fields follow in every part.
        win.export_start = fixture.record(2027, 1, 2, 3, 4, 5); // qmllint disable unqualified
        compare(picker.text, "02/01/2027  03:04 AM");
    }

    function test_export_raises_both_ends() {
        const win = shown();
        const log = record(win);
        click(part(win, "export_button"));
        compare(log, [["export_history", [2026, 3, 14, 5, 30, 42], [2026, 3, 14, 9, 30, 42]]]);
        compare(WindowGlobals.popups.open_count, 0, "Export asks nothing");
    }

    function test_questions_data() {
        const rows = [];
        for (const which of [{ button: "clear_history_button", id: "history_confirm_popup", name: "ActionsConfirmDialogA", signal: "clear_history" },
                             { button: "clear_cache_button", id: "cache_confirm_popup", name: "ActionsConfirmDialogB", signal: "clear_cache" }]) {
            for (const action of ["yes", "no", "message", "outside", "hide"])
                rows.push(Object.assign({ tag: which.name + " " + action, action: action }, which));
        }
        return rows;
    }

    // Centred on the window; only Yes raises the clearing, while the question is still open; every other
    // click closes it without effect.
    function test_questions(data) {
        const win = shown();
        const log = record(win);
        click(part(win, data.button));
        verify(win[data.id] !== 0);
        const d = WindowGlobals.popups.item(win[data.id]);
        compare(d.objectName, data.name);
        const corner = findChild(d, "dialog_panel").mapToItem(null, 0, 0);
        compare([corner.x, corner.y], [150, 125]);
        waitForRendering(win.contentItem);
        switch (data.action) {
        case "yes": click(findChild(d, "yes_button")); break;
        case "no": click(findChild(d, "no_button")); break;
        case "message": click(findChild(d, "message_text")); break;
        case "outside": click(part(win, "history_title")); break;
        case "hide": win.visible = false; break;
        }
        tryCompare(WindowGlobals.popups, "open_count", 0, 1000);
        compare(log, data.action === "yes" ? [[data.signal, true]] : []);
        compare(win[data.id], 0);
    }

    function test_two_clicks_leave_one_question() {
        const win = shown();
        const log = record(win);
        for (const button of ["clear_history_button", "clear_cache_button"]) {
            part(win, button).clicked();
            part(win, button).clicked();
        }
        compare(WindowGlobals.popups.open_count, 2, "one of each");
        const b = WindowGlobals.popups.item(win.cache_confirm_popup);
        waitForRendering(win.contentItem);
        click(findChild(b, "yes_button"));
        compare(log, [["clear_cache", true]], "one question, one clearing");
    }

    // Hidden while the pointer moves, shown 500 ms after it rests, 8 px below it, on one line; closed on leave.
    function test_clear_cache_help() {
        const win = shown();
        const area = part(win, "cache_help");
        compare(area.delay, 500);
        compare(area.help_text, "Deletes every cached waveform and beatgrid. Tracks will be re-fetched from the source the next time they load.");
        mouseMove(area, 30, 10);
        mouseMove(area, 40, 12);
        verify(area.waiting);
        compare(win.help_popup, 0, "none while the pointer moves");
        wait(300);
        mouseMove(area, 41, 12);
        compare(win.help_popup, 0, "a movement starts the delay again");
        tryVerify(() => win.help_popup !== 0, 2000, "shown after the rest");
        const popup = WindowGlobals.popups.item(win.help_popup);
        compare(popup.objectName, "ActionsHelpPopup");
        const at = area.mapToItem(null, 41, 12 + 8);
        fuzzyCompare(popup.y, at.y, 0.5);
        // Kept inside the window, as every popup is.
        fuzzyCompare(popup.x, Math.max(0, Math.min(at.x, win.width - popup.width)), 0.5);
        const text = findChild(popup, "help_text");
        compare(popup.width, popup.implicitWidth, "fit to the sentence");
        verify(popup.width > 400);
        compare(text.lineCount, 1);
        const id = win.help_popup;
        mouseMove(part(win, "cache_title"), 5, 5);
        compare(win.help_popup, 0);
        verify(!WindowGlobals.popups.is_open(id));
    }
}
