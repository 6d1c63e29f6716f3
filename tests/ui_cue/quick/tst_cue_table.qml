// CueTableView and CueListRow: columns by fraction in both modes, the inputs' commit rule, every action
// leaving the table with its cue's track and id, selection, focus requests, scrolling and in-place updates.
import QtQuick
import QtTest
import Quillmarsh.Cue
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "CueTable"
    width: 1100
    height: 500
    visible: true
    when: windowShown

    Component {
        id: table_component
        CueTableView { x: 0; y: 0; width: 400; height: 300 }
    }

    Component {
        id: row_component
        CueListRow { row_width: 400; row_height: 40 }
    }

    // Where the other element that takes the keyboard sits, for "clicking away".
    TextInput {
        id: elsewhere
        x: 1050
        y: 450
        width: 40
        height: 20
        text: "elsewhere"
    }

    function cue(track, id, label, extra) {
        const record = { beat_text: "1.00", label: label, timecode: "00:00:01:00", extra_text: track, id: id, time: 1, beat_sync: false };
        return Object.assign(record, extra || {});
    }

    function numbered(count) {
        const records = [];
        for (let i = 0; i < count; ++i)
            records.push(cue("Track", i + 1, "Cue " + (i + 1), { timecode: "00:00:0" + (i % 10) + ":00" }));
        return records;
    }

    function make(properties) {
        const table = createTemporaryObject(table_component, test_case, properties);
        verify(table !== null);
        return table;
    }

    // Every table signal, in order, as [name, arguments...].
    function record(table) {
        const log = [];
        table.label_edited.connect((track, id, text) => log.push(["label_edited", track, id, text]));
        table.time_edited.connect((track, id, text) => log.push(["time_edited", track, id, text]));
        table.beat_edited.connect((track, id, text) => log.push(["beat_edited", track, id, text]));
        table.beat_sync_toggled.connect((track, id, state) => log.push(["beat_sync_toggled", track, id, state]));
        table.delete_clicked.connect((track, id) => log.push(["delete_clicked", track, id]));
        table.script_clicked.connect((track, id, label) => log.push(["script_clicked", track, id, label]));
        table.cue_selected.connect(id => log.push(["cue_selected", id]));
        return log;
    }

    function part(row, name) { return findChild(row, name); }

    // The item's rectangle in the table's coordinates, as [x, width].
    function span(item, table) {
        const at = item.mapToItem(table, 0, 0);
        return [Math.round(at.x * 1000) / 1000, Math.round(item.width * 1000) / 1000];
    }

    function click(item) { mouseClick(item, item.width / 2, item.height / 2); }

    function type_text(text) {
        for (const character of text)
            keyClick(character);
    }

    function test_geometry_data() {
        return [
            { tag: "400 wide", width: 400, selectable: false },
            { tag: "400 wide, selection mode", width: 400, selectable: true },
            { tag: "1000 wide", width: 1000, selectable: false },
            { tag: "1000 wide, selection mode", width: 1000, selectable: true },
        ];
    }

    function test_geometry(data) {
        const table = make({ width: data.width, height: 300, selectable: data.selectable, rows: fixture.make_rows(numbered(2)) }); // qmllint disable unqualified
        const L = data.selectable ? 40 : 0;
        const W = data.width - L;
        const columns = [
            // [header cell, row cell, from, fraction]
            ["delete_title_cell", "delete_button", 0, 0.05],
            ["label_title_cell", "label_cell", 0.05, 0.30],
            ["timecode_title_cell", "timecode_cell", 0.35, 0.25],
            ["beat_title_cell", "beat_cell", 0.60, 0.18],
            ["beat_sync_title_cell", "beat_sync_cell", 0.78, 0.12],
            ["script_title_cell", "script_cell", 0.90, 0.10],
        ];
        const header = findChild(table, "CueTableHeader");
        compare([header.x, header.y, header.width, header.height], [0, 0, data.width, 40]);
        compare(String(header.color), "#141414");
        const row = table.row_at(1);
        compare([row.x, row.y, row.width, row.height], [0, 40, data.width, 40], "rows stack 40 apart");
        const round = v => Math.round(v * 1000) / 1000;
        for (const [title_cell, row_cell, from, fraction] of columns) {
            const expected = [round(L + from * W), round(fraction * W)];
            compare(span(findChild(header, title_cell), header), expected, title_cell);
            compare(span(part(row, row_cell), row), expected, row_cell + " under its title");
            if (title_cell !== "delete_title_cell") {
                const cell = findChild(header, title_cell);
                compare(cell.clip, true);
                compare(part(row, row_cell).clip, true);
                const title = findChild(cell, "title");
                compare([title.y, title.width, title.height], [5, cell.width, 30]);
                compare(title.font.pixelSize, 16);
                compare(title.x, title_cell === "label_title_cell" ? 5 : 0);
                compare(title.horizontalAlignment, title_cell === "label_title_cell" ? Text.AlignLeft : Text.AlignHCenter);
            }
        }
        for (const [name, from] of [["separator_1", 0.35], ["separator_2", 0.60], ["separator_3", 0.78], ["separator_4", 0.90]]) {
            for (const item of [findChild(header, name), part(row, name)]) {
                compare([round(item.x), item.width, item.height, String(item.color)], [round(L + from * W), 2, 40, "#646464"], name);
            }
        }
        for (const item of [findChild(header, "bottom_line"), part(row, "bottom_line")])
            compare([item.x, item.y, item.width, item.height], [0, 39, data.width, 1]);
        // The select button exists only in selection mode, a square of the row height.
        const select = part(row, "CueRowPartC").item;
        compare(select !== null, data.selectable);
        if (select)
            compare([select.x, select.y, select.width, select.height], [0, 0, 40, 40]);
        // The three inputs: as wide as their columns, 5 from the top, 30 high; the label 5 in.
        for (const [name, fraction, x, alignment] of [["label_input", 0.30, 5, TextInput.AlignLeft],
                                                      ["time_input", 0.25, 0, TextInput.AlignHCenter],
                                                      ["beat_input", 0.18, 0, TextInput.AlignHCenter]]) {
            const input = part(row, name);
            compare([input.x, input.y, round(input.width), input.height], [x, 5, round(fraction * W), 30], name);
            compare([input.horizontalAlignment, input.font.pixelSize, input.readOnly], [alignment, 16, false], name);
        }
        // The script button: 24 x 24 centred in its cell (clipped there when the cell is narrower).
        const script = part(row, "script_button");
        compare([round(script.x), script.y, script.width, script.height], [round((0.10 * W - 24) / 2), 8, 24, 24]);
        const text = part(row, "delete_text");
        compare(text.text, "X");
        compare(round(text.x), round((0.05 * W - text.width) / 2));
        if (data.width === 400 && data.selectable) {
            // The worked example: "Label" over 58 to 166, "Script" over 364 to 400.
            const label = span(findChild(header, "label_title_cell"), header);
            const script_cell = span(findChild(header, "script_title_cell"), header);
            compare([label[0], label[0] + label[1]], [58, 166]);
            compare([script_cell[0], script_cell[0] + script_cell[1]], [364, 400]);
        }
        compare(findChild(findChild(header, "beat_sync_title_cell"), "title").Accessible.name, "Beat\nSync");
        verify(findChild(findChild(header, "beat_sync_title_cell"), "title").lineCount === 2, "two lines");
    }

    function test_sample_rows_and_empty_model() {
        const table = make({});
        compare(table.row_list.count, 3);
        const shown = [];
        for (let i = 0; i < 3; ++i) {
            const row = table.row_at(i);
            shown.push([part(row, "label_input").text, part(row, "time_input").text, part(row, "beat_input").text,
                        part(row, "beat_sync_box").checked]);
        }
        compare(shown, [["Cue 1", "00:00:00:00", "1.0", false], ["Cue 2", "00:05:00:00", "2.0", true],
                        ["Cue 3", "00:10:00:00", "3.0", false]]);
        compare(table.list_height, 260);
        const empty = make({ rows: fixture.make_rows([]) }); // qmllint disable unqualified
        compare(empty.row_list.count, 0);
        compare(empty.row_view.content_height, 0);
        compare(empty.row_view.scroll_bar.needed, false);
        compare(empty.list_height, 260);
        const image = grabImage(empty);
        compare(String(image.pixel(200, 150)), "#282828", "the background under the title row");
    }

    // Steps: "focus" clicks into the input, "type" types, "return"/"escape" press keys, "away" gives the
    // focus to another input.
    function test_commit_rule_data() {
        return [
            { tag: "Return, then away", input: "label_input", steps: ["focus", "type:Intro", "return", "away"],
              expected: [["label_edited", "Track", 1, "Cue 1Intro"], ["label_edited", "Track", 1, "Cue 1Intro"]] },
            { tag: "in and out without typing", input: "time_input", steps: ["focus", "away"],
              expected: [["time_edited", "Track", 1, "00:00:00:00"]] },
            { tag: "typed, left without Return", input: "beat_input", steps: ["focus", "type:5", "away"],
              expected: [["beat_edited", "Track", 1, "1.005"]] },
            { tag: "empty label", input: "label_input", steps: ["focus", "clear", "return"],
              expected: [["label_edited", "Track", 1, ""]] },
            { tag: "Escape and typing raise nothing", input: "time_input", steps: ["focus", "type:12", "escape"],
              expected: [] },
            { tag: "Enter of the keypad", input: "beat_input", steps: ["focus", "enter"],
              expected: [["beat_edited", "Track", 1, "1.00"]] },
        ];
    }

    function test_commit_rule(data) {
        const table = make({ rows: fixture.make_rows([cue("Track", 1, "Cue 1", { timecode: "00:00:00:00" }), cue("Track", 2, "Cue 2")]) }); // qmllint disable unqualified
        const log = record(table);
        const input = part(table.row_at(0), data.input);
        for (const step of data.steps) {
            if (step === "focus") {
                click(input);
                verify(input.activeFocus);
                input.cursorPosition = input.text.length;
            } else if (step.startsWith("type:")) {
                type_text(step.slice(5));
            } else if (step === "clear") {
                input.selectAll();
                keyClick(Qt.Key_Delete);
            } else if (step === "return") {
                keyClick(Qt.Key_Return);
                verify(input.activeFocus, "Return keeps the focus");
            } else if (step === "enter") {
                keyClick(Qt.Key_Enter);
            } else if (step === "escape") {
                keyClick(Qt.Key_Escape);
            } else if (step === "away") {
                click(elsewhere);
                verify(!input.activeFocus);
            }
        }
        compare(log, data.expected);
    }

    function test_actions_carry_the_cue() {
        const records = [cue("Track A", 7, "Drop", { beat_sync: false }), cue("Track B", 9, "Break", { beat_sync: true })];
        const table = make({ width: 1000, rows: fixture.make_rows(records) }); // qmllint disable unqualified
        const log = record(table);
        const row = table.row_at(1);
        click(part(row, "label_input"));
        part(row, "label_input").selectAll();
        type_text("Outro");
        keyClick(Qt.Key_Return);
        click(part(row, "time_input"));
        part(row, "time_input").selectAll();
        type_text("00:01:00:00");
        keyClick(Qt.Key_Return);
        click(part(row, "beat_input"));
        // The script button sends the record's label, not the text typed into the label input.
        click(part(row, "script_button"));
        click(part(row, "delete_touch"));
        const box = part(row, "beat_sync_box");
        click(box);
        compare(box.checked, false, "the box shows the new state at once");
        verify(box.activeFocus, "the click gave the box the focus, so the beat input committed");
        box.forceActiveFocus();
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Return);
        compare(log, [
            ["label_edited", "Track B", 9, "Outro"],
            ["label_edited", "Track B", 9, "Outro"],
            ["time_edited", "Track B", 9, "00:01:00:00"],
            ["time_edited", "Track B", 9, "00:01:00:00"],
            ["script_clicked", "Track B", 9, "Break"],
            ["delete_clicked", "Track B", 9],
            ["beat_edited", "Track B", 9, "1.00"],
            ["beat_sync_toggled", "Track B", 9, false],
            ["beat_sync_toggled", "Track B", 9, true],
            ["beat_sync_toggled", "Track B", 9, false],
        ]);
        // The record is read at the moment of the event: a renamed cue sends its new label.
        verify(table.rows.set(1, cue("Track B", 9, "Renamed")));
        log.length = 0;
        click(part(row, "script_button"));
        compare(log, [["script_clicked", "Track B", 9, "Renamed"]]);
    }

    function test_selection() {
        const records = [cue("Track A", 1, "A"), cue("Track A", 2, "B"), cue("Track B", 1, "A of B")];
        const table = make({ selectable: true, rows: fixture.make_rows(records) }); // qmllint disable unqualified
        const log = record(table);
        const colours = () => [0, 1, 2].map(i => String(table.row_at(i).color));
        const buttons = () => [0, 1, 2].map(i => String(part(table.row_at(i), "select_button").color));
        compare(colours(), ["#323232", "#323232", "#323232"]);
        click(part(table.row_at(0), "select_touch"));
        compare(table.selected_cue_id, 1);
        // Two records with one id (cues of two tracks) are marked together.
        compare(colours(), ["#4e3e1e", "#323232", "#4e3e1e"]);
        compare(buttons(), ["#c88c32", "#464646", "#c88c32"]);
        click(part(table.row_at(0), "select_touch"));
        compare(table.selected_cue_id, -1);
        click(part(table.row_at(0), "select_touch"));
        click(part(table.row_at(1), "select_touch"));
        compare(table.selected_cue_id, 2);
        compare(log, [["cue_selected", 1], ["cue_selected", -1], ["cue_selected", 1], ["cue_selected", 2]]);
        // Hover lightens an unselected button only.
        mouseMove(part(table.row_at(0), "select_touch"), 20, 20);
        tryCompare(part(table.row_at(0), "select_button"), "color", Qt.color("#5a5a5a"));
        mouseMove(part(table.row_at(1), "select_touch"), 20, 20);
        compare(String(part(table.row_at(1), "select_button").color), "#c88c32");
        tryCompare(part(table.row_at(0), "select_button"), "color", Qt.color("#464646"));
        // A rebuilt model keeps the selection while the cue keeps its id.
        verify(fixture.replace_rows(table.rows, [cue("Track A", 2, "B"), cue("Track A", 3, "C")])); // qmllint disable unqualified
        compare([String(table.row_at(0).color), String(table.row_at(1).color)], ["#4e3e1e", "#323232"]);
        // Outside selection mode nothing is marked and no select button exists, whatever the id.
        table.selectable = false;
        compare([String(table.row_at(0).color), part(table.row_at(0), "CueRowPartC").item], ["#323232", null]);
        compare(span(part(table.row_at(0), "delete_button"), table)[0], 0);
        compare(table.selected_cue_id, 2);
    }

    function test_focus_request_waits_for_its_row() {
        const table = make({ rows: fixture.make_rows(numbered(2)) }); // qmllint disable unqualified
        table.focus_row = 3;
        compare(table.focus_row, 3, "no row 3 yet");
        verify(fixture.replace_rows(table.rows, numbered(3))); // qmllint disable unqualified
        compare(table.focus_row, 3, "still no row 3");
        verify(fixture.replace_rows(table.rows, numbered(5))); // qmllint disable unqualified
        tryCompare(table, "focus_row", -1, 1000, "taken by the new row");
        verify(part(table.row_at(3), "label_input").activeFocus);
        // The focused label takes typing at once; a request for a present row is honoured at once.
        type_text("x");
        compare(part(table.row_at(3), "label_input").text, "Cue 4x");
        table.focus_row = 1;
        verify(part(table.row_at(1), "label_input").activeFocus);
        tryCompare(table, "focus_row", -1);
        compare(table.row_at(1).focus_label, false);
        // The same row again: its request turns true once more.
        click(elsewhere);
        table.focus_row = 1;
        verify(part(table.row_at(1), "label_input").activeFocus);
        tryCompare(table, "focus_row", -1);
    }

    function test_row_focus_request() {
        const row = createTemporaryObject(row_component, test_case, { focus_label: true });
        const taken = spy_component.createObject(test_case, { target: row, signalName: "label_focus_taken" });
        verify(part(row, "label_input").activeFocus, "made with the request");
        tryCompare(taken, "count", 1);
        row.focus_label = false;
        click(elsewhere);
        verify(!part(row, "label_input").activeFocus);
        row.focus_label = true;
        verify(part(row, "label_input").activeFocus, "asked again");
        tryCompare(taken, "count", 2);
        // A row out of sight has no cells; a request makes them and is honoured.
        click(elsewhere);
        row.focus_label = false;
        row.in_sight = false;
        tryCompare(row, "visible", false);
        compare(findChild(row, "cells").item, null);
        row.focus_label = true;
        verify(part(row, "label_input").activeFocus);
        verify(row.visible);
        tryCompare(taken, "count", 3);
        // While it holds the focus the row keeps its cells; once the focus leaves, they go.
        row.focus_label = false;
        verify(row.visible);
        click(elsewhere);
        tryCompare(row, "visible", false);
        compare(findChild(row, "cells").item, null);
        taken.destroy();
    }

    Component {
        id: spy_component
        SignalSpy {}
    }

    function test_scroll_strip_takes_presses_only_while_the_list_overflows_data() {
        return [
            { tag: "fits", count: 6, strip: false },
            { tag: "one row more than fits", count: 7, strip: true },
        ];
    }

    function test_scroll_strip_takes_presses_only_while_the_list_overflows(data) {
        // 300 high: 260 for the rows, six and a half of them.
        const table = make({ width: 400, height: 300, rows: fixture.make_rows(numbered(data.count)) }); // qmllint disable unqualified
        const log = record(table);
        const bar = table.row_view.scroll_bar;
        compare(bar.needed, data.strip);
        compare(findChild(bar, "DeckWidgetPart").item !== null, data.strip, "a thumb only when needed");
        // Row 0's script button spans x 368 to 392; the strip lies over 386 to 400.
        const script = part(table.row_at(0), "script_button");
        const at = script.mapToItem(table, script.width - 2, 12);
        verify(at.x >= 400 - 14, "the press lies in the strip: " + at.x);
        mouseClick(table, at.x, at.y);
        compare(log.length === 0, data.strip, "the strip takes it only while the rows overflow");
        if (!data.strip) {
            compare(log, [["script_clicked", "Track", 1, "Cue 1"]]);
            // Nothing to scroll: the wheel leaves the list at the top.
            mouseWheel(table, 200, 150, 0, -120);
            compare(table.scroll_y, 0);
        }
    }

    function test_scroll_y_both_ways() {
        const table = make({ rows: fixture.make_rows(numbered(20)) }); // qmllint disable unqualified
        const flickable = table.row_view.flickable;
        table.scroll_y = -120;
        compare(flickable.contentY, 120, "the program scrolls the list");
        compare(table.row_view.scroll_bar.viewport_y, -120);
        flickable.contentY = 200;
        compare(table.scroll_y, -200, "the list's scrolling reaches the table");
        mouseWheel(table, 200, 150, 0, -120);
        tryVerify(() => table.scroll_y < -200, 1000);
        tryCompare(flickable, "moving", false, 3000);
        compare(table.scroll_y, -flickable.contentY);
        compare(table.row_view.content_height, 800);
        // Made already scrolled: the list starts there.
        const scrolled = make({ scroll_y: -80, rows: fixture.make_rows(numbered(20)) }); // qmllint disable unqualified
        compare(scrolled.row_view.flickable.contentY, 80);
    }

    // Indices of the rows whose cells exist; the others are plain, hidden rows, or not made at all.
    function made_rows(table) {
        const made = [];
        for (let i = 0; i < table.row_list.count; ++i) {
            const row = table.row_at(i);
            if (row !== null && findChild(row, "cells").item !== null) {
                verify(row.visible, "row " + i + " shows");
                made.push(i);
            } else if (row !== null) {
                verify(!row.visible, "row " + i + " is hidden");
            }
        }
        return made;
    }

    function range(from, to) {
        const list = [];
        for (let i = from; i < to; ++i)
            list.push(i);
        return list;
    }

    function test_rows_out_of_sight_have_no_cells() {
        // 260 px of list: rows 0 to 6 in sight, cells for two rows more above and three below.
        const table = make({ width: 400, height: 300, rows: fixture.make_rows(numbered(50)) }); // qmllint disable unqualified
        compare(table.row_list.count, 50, "every record has its row");
        compare(made_rows(table), range(0, 10));
        table.scroll_y = -400;
        compare(made_rows(table), range(8, 20));
        // Records added and removed above: the rows move, and the rows now in sight have their cells.
        verify(fixture.replace_rows(table.rows, numbered(5).map(r => cue("Other", r.id, "New " + r.id)).concat(numbered(50)))); // qmllint disable unqualified
        compare(made_rows(table), range(8, 20));
        compare(part(table.row_at(10), "label_input").text, "Cue 6");
        verify(fixture.replace_rows(table.rows, numbered(50).slice(20))); // qmllint disable unqualified
        compare(made_rows(table), range(8, 20).filter(i => i < 30));
        // A jump to the end, by the scroll bar.
        verify(fixture.replace_rows(table.rows, numbered(50))); // qmllint disable unqualified
        table.row_view.scroll_bar.scroll_to_handle(table.row_view.scroll_bar.track_length);
        compare(table.scroll_y, -(50 * 40 - 260));
        compare(made_rows(table), range(41, 50));
        compare(part(table.row_at(49), "label_input").text, "Cue 50");
    }

    // The rows that exist as items: those near the list's sight and the one holding the focus.
    function made_items(table) {
        const items = [];
        const content = table.row_list.contentItem;
        for (let i = 0; i < content.children.length; ++i) {
            if (content.children[i].objectName === "CueListRow")
                items.push(content.children[i]);
        }
        return items;
    }

    // 100,000 records: a page of rows exists wherever the list stands; a focus request far out of sight
    // scrolls its row into sight and gives it the focus.
    function test_long_table_makes_the_rows_near_its_sight() {
        const records = [];
        for (let i = 0; i < 100000; ++i)
            records.push(cue("Track", i + 1, "Cue " + (i + 1)));
        const table = make({ width: 400, height: 300, rows: fixture.make_rows(records) }); // qmllint disable unqualified
        compare(table.row_list.count, 100000);
        compare(table.row_view.content_height, 4000000);
        verify(made_items(table).length <= 12, "rows made: " + made_items(table).length);
        table.row_view.scroll_bar.scroll_to_handle(table.row_view.scroll_bar.track_length);
        compare(table.scroll_y, -(100000 * 40 - 260));
        compare(made_rows(table), range(99991, 100000));
        compare(part(table.row_at(99999), "label_input").text, "Cue 100000");
        verify(made_items(table).length <= 12, "rows made: " + made_items(table).length);
        // Accessible as the rows at the top were.
        compare(part(table.row_at(99999), "label_input").Accessible.role, Accessible.EditableText);

        table.focus_row = 50000;
        tryCompare(table, "focus_row", -1, 2000, "taken by the row, once made");
        const input = part(table.row_at(50000), "label_input");
        verify(input.activeFocus);
        const top = -table.scroll_y;
        verify(top <= 50000 * 40 && top + table.list_height >= 50001 * 40, "row 50000 in sight at " + top);
        verify(made_items(table).length <= 13, "rows made: " + made_items(table).length);
    }

    // The row holding the focus stays while the list scrolls it out of sight: the focus and what was
    // typed stay in it, and nothing is committed until the focus leaves.
    function test_focused_row_stays_while_scrolled_away() {
        const table = make({ width: 400, height: 300, rows: fixture.make_rows(numbered(200)) }); // qmllint disable unqualified
        const log = record(table);
        const row = table.row_at(1);
        const input = part(row, "label_input");
        click(input);
        input.cursorPosition = input.text.length;
        type_text("x");
        table.scroll_y = -4000;
        compare(made_rows(table).filter(i => i < 50), [1], "row 1 kept, with its cells");
        verify(input.activeFocus, "the focus stays in the row");
        compare(log, []);
        type_text("y");
        table.scroll_y = 0;
        compare(table.row_at(1), row, "the same row on the way back");
        click(elsewhere);
        compare(log, [["label_edited", "Track", 2, "Cue 2xy"]]);
        // Scrolled away again without the focus, it goes.
        tryCompare(row, "holds_focus", false);
        table.scroll_y = -4000;
        compare(table.row_at(1), null);
    }

    // Tab moves from an input to the row's check box, and on through the check boxes in the rows'
    // order, into rows the list makes for it; Backtab goes back. The first row's Backtab and the last
    // row's Tab leave the table.
    function test_tab_moves_through_the_rows() {
        const table = make({ width: 400, height: 300, rows: fixture.make_rows(numbered(12)) }); // qmllint disable unqualified
        table.scroll_y = -200;
        table.scroll_y = 0;
        click(part(table.row_at(0), "label_input"));
        const focused = () => {
            let up = test_case.Window.activeFocusItem;
            const name = up ? up.objectName : "none";
            while (up && up.objectName !== "CueListRow")
                up = up.parent;
            return [name, up ? up.index : -1];
        };
        const path = [];
        for (let i = 0; i < 12; ++i) {
            keyClick(Qt.Key_Tab);
            path.push(focused());
        }
        compare(path, range(0, 12).map(i => ["beat_sync_box", i]));
        compare(table.scroll_y, -(12 * 40 - 260), "the last row scrolled into sight");
        keyClick(Qt.Key_Tab);
        verify(focused()[1] !== 11, "Tab leaves the last row");
        table.scroll_y = -(12 * 40 - 260);
        click(part(table.row_at(11), "time_input"));
        keyClick(Qt.Key_Backtab);
        compare(focused(), ["beat_sync_box", 10]);
        for (let i = 0; i < 10; ++i)
            keyClick(Qt.Key_Backtab);
        compare(focused(), ["beat_sync_box", 0]);
        compare(table.scroll_y, 0);
    }

    function test_changed_record_updates_its_row_in_place() {
        const table = make({ rows: fixture.make_rows(numbered(4)) }); // qmllint disable unqualified
        const row = table.row_at(2);
        const input = part(row, "label_input");
        click(input);
        verify(input.activeFocus);
        verify(table.rows.set(2, cue("Track", 3, "Renamed", { timecode: "00:02:00:00", beat_text: "9.00", beat_sync: true })));
        compare(table.row_at(2), row, "the same delegate");
        verify(input.activeFocus, "the focus stays");
        compare([input.text, part(row, "time_input").text, part(row, "beat_input").text, part(row, "beat_sync_box").checked],
                ["Renamed", "00:02:00:00", "9.00", true]);
        // A record added at the top: the rows show the records at their places, one row more.
        verify(fixture.replace_rows(table.rows, [cue("Track", 0, "First")].concat(numbered(4)))); // qmllint disable unqualified
        compare(table.row_at(0).label, "First");
        compare(table.row_view.content_height, 200);
        compare(table.row_at(4).y, 160);
        // Set-text functions replace what an input shows and keep it tied to its record.
        const last = table.row_at(4);
        last.set_label_text("Typed");
        last.set_timecode_text("01:00:00:00");
        last.set_beat_text("4.00");
        compare([part(last, "label_input").text, part(last, "time_input").text, part(last, "beat_input").text],
                ["Typed", "01:00:00:00", "4.00"]);
        verify(table.rows.set(4, cue("Track", 4, "From the model")));
        compare(part(last, "label_input").text, "From the model");
        // Rows dropped with the focus in one of them raise no edit for a record that is gone.
        click(part(table.row_at(1), "label_input"));
        const log = record(table);
        verify(fixture.replace_rows(table.rows, [cue("Track", 0, "First")])); // qmllint disable unqualified
        verify(fixture.replace_rows(table.rows, [])); // qmllint disable unqualified
        compare(table.row_list.count, 0);
        compare(log, []);
    }

    function test_light_scheme_colours() {
        const row = createTemporaryObject(row_component, test_case);
        WindowGlobals.style_palette.dark = false;
        const colours = [String(part(row, "label_input").color), String(part(row, "delete_text").color)];
        WindowGlobals.style_palette.dark = true;
        compare(colours, ["#e6000000", "#e6000000"]);
        compare(String(part(row, "label_input").selectionColor), String(WindowGlobals.style_palette.highlight));
    }
}
