// The cue table as drawn: 800 x 300 in selection mode with 12 cues, one selected, after a flick; saved to
// the test output folder as cue_table.png and checked pixel by pixel.
import QtQuick
import QtTest
import Quillmarsh.Cue

TestCase {
    id: test_case
    name: "CueTableScreenshot"
    width: 800
    height: 300
    visible: true
    when: windowShown

    Component {
        id: table_component
        CueTableView { x: 0; y: 0; width: 800; height: 300; selectable: true }
    }

    function records() {
        const list = [];
        for (let i = 0; i < 12; ++i) {
            list.push({ beat_text: (1 + 4 * i) + ".00", label: "Cue " + (i + 1), timecode: "00:00:" + String(10 + i * 2) + ":00",
                        extra_text: "Night Drive", id: i + 1, time: 10 + i * 2, beat_sync: i % 3 === 0 });
        }
        return list;
    }

    function test_screenshot() {
        const table = createTemporaryObject(table_component, test_case,
                                            { rows: fixture.make_rows(records()), selected_cue_id: 4 }); // qmllint disable unqualified
        // A flick down the list (the wheel over the rows, away from the select buttons); the thumb shows.
        mouseWheel(table, 400, 200, 0, -120);
        tryVerify(() => table.scroll_y < 0, 1000);
        tryCompare(table.row_view.flickable, "moving", false, 3000);
        const bar = table.row_view.scroll_bar;
        verify(bar.shown, "the thumb shows after the flick");
        const handle = findChild(bar, "handle_fade");
        tryCompare(handle, "opacity", 0.85, 1000);
        const image = grabImage(table);
        image.save(fixture.output_path("cue_table.png")); // qmllint disable unqualified
        compare([image.width, image.height], [800, 300]);

        const L = 40;
        const W = 760;
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));
        // The title row: #141414, also over the select buttons' column, with separators at the fractions.
        compare(pixel(20, 20), "#141414");
        compare(pixel(L + 0.05 * W + 200, 3), "#141414");
        for (const fraction of [0.35, 0.60, 0.78, 0.90])
            compare(pixel(L + fraction * W + 1, 3), "#646464", "separator at " + fraction);
        compare(pixel(400, 39), "#646464", "the title row's bottom line");
        const titles = ["label_title_cell", "timecode_title_cell", "beat_title_cell", "beat_sync_title_cell", "script_title_cell"]
            .map(name => findChild(findChild(table, name), "title").text);
        compare(titles, ["Label", "Timecode", "Beat", "Beat\nSync", "Script"]);

        // Rows in sight after the flick: the selected cue (id 4, row 3) orange-marked, the others grey.
        const top = i => 40 + 40 * i + table.scroll_y;
        let checked = 0;
        for (let i = 0; i < 12; ++i) {
            if (top(i) < 40 || top(i) + 40 > 300)
                continue;
            const selected = i === 3;
            const y = top(i) + 20;
            compare(pixel(L + 0.35 * W - 6, y), selected ? "#4e3e1e" : "#323232", "row " + i + " background");
            compare(pixel(20, y), selected ? "#c88c32" : "#464646", "row " + i + " select button");
            compare(pixel(L + 2, y), "#464646", "row " + i + " delete cell");
            compare(pixel(L + 0.60 * W + 1, y), "#646464", "row " + i + " separator");
            const row = table.row_at(i);
            compare([findChild(row, "label_input").text, findChild(row, "time_input").text],
                    ["Cue " + (i + 1), "00:00:" + String(10 + i * 2) + ":00"]);
            ++checked;
        }
        verify(checked >= 5, "rows in sight: " + checked);
        verify(top(3) >= 40 && top(3) + 40 <= 300, "the selected row is in sight");
        // The thumb: a light bar 2 px inside the right edge, where the track shows where the list is.
        const thumb_y = 40 + bar.handle_y + bar.handle_length / 2;
        verify(bar.handle_y > 0, "moved down the track");
        const thumb = image.pixel(795, Math.floor(thumb_y));
        verify(thumb.r > 0.6 && thumb.g > 0.6 && thumb.b > 0.6, "a light thumb: " + thumb);
    }
}
