// CueListWindow on the program's cue edit handlers: an edit that changes the rows while another row's
// input holds the keyboard focus (that input commits as it loses it, inside the row change) neither
// ends the program nor edits the wrong cue; and with ids a hand-written file repeats, each row's
// delete and rename reach the cue of that row.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueListWindow

TestCase {
    id: test_case
    name: "CueListEdits"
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

    function make(cues) {
        const win = createTemporaryObject(window_component, test_case, { width: 600, height: 400 });
        verify(win !== null);
        WindowGlobals.popups.attach_to(win.contentItem);
        verify(rig.attach(win, cues)); // qmllint disable unqualified
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        waitForRendering(win.contentItem);
        return win;
    }

    function table(win) {
        const item = findChild(win.contentItem, "CueTableView");
        verify(item !== null);
        return item;
    }

    function input(win, row, name) {
        const r = table(win).row_at(row);
        verify(r !== null, "row " + row);
        const item = findChild(r, name);
        verify(item !== null, name + " of row " + row);
        return item;
    }

    function click(item) {
        mouseClick(item, item.width / 2, item.height / 2);
    }

    // What the cue list holds: "track/id/label@time" per cue, in the list's order.
    function stored() {
        return rig.cues().map(c => c.track + "/" + c.id + "/" + c.label + "@" + c.time); // qmllint disable unqualified
    }

    function shown(win) {
        const rows = [];
        for (let i = 0; i < win.cue_table_rows.count; ++i) {
            const row = win.cue_table_rows.get(i);
            rows.push(row.extra_text + "/" + row.id + "/" + row.label);
        }
        return rows;
    }

    function two_cues() {
        return [{ track: "T", label: "Cue 1", time: 1, id: 0 }, { track: "T", label: "Cue 2", time: 5, id: 1 }];
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    // Cue 2's label holds the focus, untouched or typed into, while cue 1's "X" or Clear changes the rows.
    function test_rows_change_under_a_focused_label_data() {
        return [
            { tag: "X, label untouched", typed: "", action: "delete", stored: ["T/1/Cue 2@5"] },
            { tag: "X, label typed", typed: " Drop", action: "delete", stored: ["T/1/Cue 2 Drop@5"] },
            { tag: "Clear, label untouched", typed: "", action: "clear", stored: [] },
        ];
    }

    function test_rows_change_under_a_focused_label(data) {
        const win = make(two_cues());
        const label = input(win, 1, "label_input");
        click(label);
        verify(label.activeFocus);
        if (data.typed !== "") {
            label.cursorPosition = label.text.length;
            for (const character of data.typed)
                keyClick(character);
        }
        if (data.action === "delete")
            click(input(win, 0, "delete_touch"));
        else
            win.clear_cues(); // as the question's Yes does, with the focus still in the label
        waitForRendering(win.contentItem);
        compare(stored(), data.stored);
        compare(shown(win), data.stored.map(s => s.split("@")[0]));
    }

    // Cue 1's time moves it behind cue 2: the rows follow the new order, and the input that keeps the
    // focus commits, as it leaves, for the cue it then shows, changing nothing.
    function test_time_edit_reorders_the_rows_under_its_focus() {
        const win = make(two_cues());
        const time = input(win, 0, "time_input");
        click(time);
        verify(time.activeFocus);
        time.selectAll();
        for (const character of "00:00:09:00")
            keyClick(character);
        keyClick(Qt.Key_Return);
        waitForRendering(win.contentItem);
        compare(stored(), ["T/1/Cue 2@5", "T/0/Cue 1@9"]);
        compare(shown(win), ["T/1/Cue 2", "T/0/Cue 1"]);
        click(input(win, 1, "label_input"));
        waitForRendering(win.contentItem);
        compare(stored(), ["T/1/Cue 2@5", "T/0/Cue 1@9"]);
    }

    // Ids as a hand-written list gives them: none (0) twice, and 7 twice. Each row's "X" and label reach
    // that row's cue, for either row of a pair.
    function test_repeated_ids_edit_the_row_clicked_data() {
        return [
            { tag: "delete the first of id 0", row: 0, action: "delete", stored: ["T/0/b@2", "T/7/c@3", "T/7/d@4"] },
            { tag: "delete the second of id 0", row: 1, action: "delete", stored: ["T/0/a@1", "T/7/c@3", "T/7/d@4"] },
            { tag: "delete the first of id 7", row: 2, action: "delete", stored: ["T/0/a@1", "T/0/b@2", "T/7/d@4"] },
            { tag: "delete the second of id 7", row: 3, action: "delete", stored: ["T/0/a@1", "T/0/b@2", "T/7/c@3"] },
            { tag: "rename the first of id 0", row: 0, action: "rename", stored: ["T/0/new@1", "T/0/b@2", "T/7/c@3", "T/7/d@4"] },
            { tag: "rename the second of id 0", row: 1, action: "rename", stored: ["T/0/a@1", "T/0/new@2", "T/7/c@3", "T/7/d@4"] },
            { tag: "rename the second of id 7", row: 3, action: "rename", stored: ["T/0/a@1", "T/0/b@2", "T/7/c@3", "T/7/new@4"] },
        ];
    }

    function test_repeated_ids_edit_the_row_clicked(data) {
        const win = make([{ track: "T", label: "a", time: 1, id: 0 }, { track: "T", label: "b", time: 2, id: 0 },
                          { track: "T", label: "c", time: 3, id: 7 }, { track: "T", label: "d", time: 4, id: 7 }]);
        if (data.action === "delete") {
            click(input(win, data.row, "delete_touch"));
        } else {
            const label = input(win, data.row, "label_input");
            click(label);
            label.selectAll();
            for (const character of "new")
                keyClick(character);
            keyClick(Qt.Key_Return);
        }
        waitForRendering(win.contentItem);
        compare(stored(), data.stored);
    }
}
