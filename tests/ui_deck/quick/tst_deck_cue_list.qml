// DeckCueList: the title row and cue rows share columns of 1/2, 1/4 and 1/4; rows stack 30 apart and scroll.
import QtQuick
import QtTest
import Quillmarsh.Deck
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "DeckCueList"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: header_component
        DeckCueListHeader { width: 200; height: 30 }
    }

    Component {
        id: row_component
        DeckPanelPartA { width: 200 }
    }

    Component {
        id: list_component
        DeckCueList { row_width: 200; list_height: 130 }
    }

    function cue(label, timecode, beat_text) {
        return { beat_text: beat_text, label: label, timecode: timecode, extra_text: "", id: 0, time: 0, beat_sync: false };
    }

    function cell(item, column) {
        return findChild(findChild(item, column), item.label !== undefined ? "cell_text" : "title");
    }

    function check_columns(item, height) {
        const columns = [["label_column", 0, 100], ["timecode_column", 100, 50], ["beat_column", 150, 50]];
        for (const [name, x, width] of columns) {
            const column = findChild(item, name);
            compare([column.x, column.y, column.width, column.height], [x, 0, width, height], name);
            compare(column.clip, true, name + " cuts its text");
            const text = cell(item, name);
            compare([text.y, text.height, text.width], [5, height - 10, width], name + " text box");
            compare(text.font.pixelSize, 12);
            compare(String(text.color), "#ffffff");
            compare(text.verticalAlignment, Text.AlignVCenter);
        }
        compare(cell(item, "label_column").x, 5);
        compare(cell(item, "label_column").horizontalAlignment, Text.AlignLeft);
        compare(cell(item, "timecode_column").x, 0);
        compare(cell(item, "timecode_column").horizontalAlignment, Text.AlignHCenter);
        compare(cell(item, "beat_column").x, 0);
        compare(cell(item, "beat_column").horizontalAlignment, Text.AlignHCenter);
        for (const [name, x] of [["separator_1", 100], ["separator_2", 150]]) {
            const separator = findChild(item, name);
            compare([separator.x, separator.y, separator.width, separator.height], [x, 0, 2, height], name);
            compare(String(separator.color), "#646464");
        }
    }

    function test_title_row() {
        const header = createTemporaryObject(header_component, test_case);
        compare(String(header.color), "#141414");
        check_columns(header, 30);
        compare(cell(header, "label_column").text, "Label");
        compare(cell(header, "timecode_column").text, "Timecode");
        compare(cell(header, "beat_column").text, "Beat");
        compare(cell(header, "label_column").elide, Text.ElideNone);
        // "Timecode" centred on x 125 and "Beat" on x 175 of the title row.
        const timecode = cell(header, "timecode_column");
        compare(findChild(header, "timecode_column").x + timecode.x + timecode.width / 2, 125);
        const beat = cell(header, "beat_column");
        compare(findChild(header, "beat_column").x + beat.x + beat.width / 2, 175);
    }

    function test_row_defaults_and_look() {
        const row = createTemporaryObject(row_component, test_case);
        compare([row.label, row.timecode, row.beat_text], ["Cue", "00:00:00:00", "1.0"]);
        compare(row.height, 30);
        compare(String(row.color), "#323232");
        check_columns(row, 30);
        compare(cell(row, "label_column").text, "Cue");
        compare(cell(row, "timecode_column").text, "00:00:00:00");
        compare(cell(row, "beat_column").text, "1.0");
        const bottom = findChild(row, "bottom_line");
        compare([bottom.x, bottom.y, bottom.width, bottom.height], [0, 29, 200, 1]);
        compare(String(bottom.color), "#646464");
        const children = row.children;
        compare(children[children.length - 1], bottom, "drawn last");
    }

    function test_light_scheme_texts() {
        const row = createTemporaryObject(row_component, test_case);
        const header = createTemporaryObject(header_component, test_case);
        WindowGlobals.style_palette.dark = false;
        const colours = [String(cell(row, "beat_column").color), String(cell(header, "label_column").color)];
        WindowGlobals.style_palette.dark = true;
        compare(colours, ["#e6000000", "#e6000000"]);
    }

    function test_over_long_texts() {
        const row = createTemporaryObject(row_component, test_case);
        row.label = "A very long cue label that cannot fit in half the row";
        row.timecode = "00:00:00:00 and far too much more";
        const label = cell(row, "label_column");
        compare(label.elide, Text.ElideRight);
        verify(label.truncated, "elided at the end of its box");
        compare(label.x + label.width, 105, "the box ends 5 past the column, where the column cuts it");
        const timecode = cell(row, "timecode_column");
        compare(timecode.elide, Text.ElideNone);
        verify(timecode.implicitWidth > 50);
        compare(timecode.horizontalAlignment, Text.AlignHCenter, "centred, so cut on both sides");
    }

    // The row delegates that exist and show, top to bottom.
    function shown_rows(list) {
        const content = list.row_view.list_view.contentItem;
        const rows = [];
        for (let i = 0; i < content.children.length; ++i) {
            const child = content.children[i];
            if (child.objectName === "DeckPanelPartA" && child.visible)
                rows.push(child);
        }
        return rows.sort((a, b) => a.y - b.y);
    }

    function test_rows_follow_the_cue_records() {
        const records = [];
        for (let i = 0; i < 8; ++i)
            records.push(cue("Cue " + (i + 1), "00:01:0" + i + ":00", (i + 1) + ".25"));
        const list = createTemporaryObject(list_component, test_case, { cues: cue_models.make_cues(records) });
        const header = findChild(list, "DeckCueListHeader");
        compare([header.x, header.y, header.width, header.height], [0, 0, 200, 30]);
        const view = list.row_view;
        compare([view.x, view.y, view.width, view.height], [0, 30, 200, 100]);
        compare(view.content_height, 240);
        compare(view.is_list, true);
        compare(view.flickable, view.list_view);
        // 100 px show rows 0 to 3 (the fourth in part): only they have a delegate.
        let rows = shown_rows(list);
        compare(rows.length, 4);
        compare(rows.map(row => row.y), [0, 30, 60, 90]);
        compare([rows[3].x, rows[3].width, rows[3].height], [0, 200, 30]);
        compare([rows[2].label, rows[2].timecode, rows[2].beat_text], ["Cue 3", "00:01:02:00", "3.25"]);
        compare(cell(rows[2], "timecode_column").text, "00:01:02:00");
        verify(list.cues.set(2, cue("Renamed", "00:02:00:00", "9.00")));
        compare(cell(rows[2], "label_column").text, "Renamed", "a row's texts follow its record at once");
        verify(view.scroll_bar.needed, "eight rows overflow the 100 px list");
        // Scrolled to the end: rows 4 to 7, the last at 210 in the content.
        view.flickable.contentY = 140;
        compare(view.scroll_bar.viewport_y, -140, "the bar follows the list");
        tryVerify(() => shown_rows(list).length === 4 && shown_rows(list)[3].y === 210);
        rows = shown_rows(list);
        compare(rows.map(row => row.label), ["Cue 5", "Cue 6", "Cue 7", "Cue 8"]);
        compare([rows[3].x, rows[3].width, rows[3].height], [0, 200, 30]);
    }

    function test_ten_thousand_rows_make_only_the_visible_delegates() {
        const records = [];
        for (let i = 0; i < 10000; ++i)
            records.push(cue("Cue " + (i + 1), "00:00:00:00", (i + 1) + ".00"));
        const list = createTemporaryObject(list_component, test_case, { cues: cue_models.make_cues(records) });
        const view = list.row_view;
        compare(view.content_height, 300000, "30 px a row");
        const all_rows = () => findChildren(list, "DeckPanelPartA").length;
        verify(all_rows() <= 4, "no delegate for a row out of sight: " + all_rows());
        compare(shown_rows(list).length, 4);
        // The scroll bar moves the list to the middle: the delegates there replace those at the top.
        const bar = view.scroll_bar;
        verify(bar.needed);
        bar.scroll_to_handle(bar.track_length / 2);
        compare(view.flickable.contentY - view.flickable.originY, 149950);
        tryVerify(() => shown_rows(list).length > 0 && shown_rows(list)[0].label === "Cue 4999");
        compare(shown_rows(list).map(row => row.label), ["Cue 4999", "Cue 5000", "Cue 5001", "Cue 5002"]);
        verify(all_rows() <= 5, "still only the rows in sight: " + all_rows());
        // A row in sight changes at once; a row far away changes nothing that shows.
        verify(list.cues.set(4999, cue("Changed", "00:00:00:00", "1.00")));
        compare(shown_rows(list)[1].label, "Changed");
        verify(list.cues.set(20, cue("Far away", "00:00:00:00", "1.00")));
        verify(all_rows() <= 5);
    }

    function test_wheel_and_thumb_scroll_the_rows() {
        const records = [];
        for (let i = 0; i < 40; ++i)
            records.push(cue("Cue " + (i + 1), "00:00:00:00", "1.00"));
        const list = createTemporaryObject(list_component, test_case, { cues: cue_models.make_cues(records) });
        const view = list.row_view;
        // The wheel over the rows scrolls the list, and the bar follows.
        mouseWheel(list, 100, 80, 0, -120);
        tryVerify(() => view.flickable.contentY > 0, 1000, "the wheel is the list's");
        tryCompare(view.flickable, "moving", false, 3000);
        compare(view.scroll_bar.viewport_y, -(view.flickable.contentY - view.flickable.originY));
        // A drag of the thumb (on the bar's strip at the right edge) scrolls to the end.
        const bar = view.scroll_bar;
        mousePress(list, 193, 30 + bar.handle_y + 5, Qt.LeftButton);
        mouseMove(list, 193, 30 + 100 + 50);
        mouseRelease(list, 193, 30 + 100 + 50, Qt.LeftButton);
        compare(bar.viewport_y, -(40 * 30 - 100));
        tryVerify(() => shown_rows(list).length > 0 && shown_rows(list)[shown_rows(list).length - 1].label === "Cue 40");
    }

    // Every descendant named `name` (Qt Quick Test's findChild finds only the first).
    function findChildren(item, name) {
        const found = [];
        const walk = node => {
            const children = node.children || [];
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === name)
                    found.push(children[i]);
                walk(children[i]);
            }
        };
        walk(item);
        return found;
    }

    function test_record_with_the_defaults_shows_the_defaults() {
        const list = createTemporaryObject(list_component, test_case,
                                           { cues: cue_models.make_cues([cue("Cue", "00:00:00:00", "1.0")]) }); // qmllint disable unqualified
        const row = findChild(list, "DeckPanelPartA");
        compare([cell(row, "label_column").text, cell(row, "timecode_column").text, cell(row, "beat_column").text],
                ["Cue", "00:00:00:00", "1.0"]);
    }

    function test_empty_list_shows_the_title_row_alone() {
        const list = createTemporaryObject(list_component, test_case, { cues: cue_models.make_cues([]) }); // qmllint disable unqualified
        verify(findChild(list, "DeckCueListHeader") !== null);
        compare(findChild(list, "DeckPanelPartA"), null);
        compare(list.row_view.content_height, 0);
        compare(list.row_view.scroll_bar.needed, false);
        // Under the title row the whole list area shows the list's grey.
        const background = findChild(list, "cue_list_background");
        compare([background.x, background.y, background.width, background.height], [0, 0, 200, 130]);
        compare(String(background.color), "#282828");
        const image = grabImage(list);
        for (const [x, y] of [[2, 32], [100, 80], [197, 127]])
            compare(String(image.pixel(x, y)), "#282828", "at " + x + ", " + y);
        compare(String(image.pixel(2, 2)), "#141414", "the title row over it");
    }
}
