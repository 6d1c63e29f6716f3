// Layout of four WaveformMonitorViews sharing 1264 x 669 (a 1280 x 720 Monitor's content under its
// strip), at UI scales 1 and 1.5: the 70/30 columns, the header row, and the optional overview strip.
import QtQuick
import QtTest
import Quillmarsh.MonitorWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "WaveformMonitorLayout"
    width: 1300
    height: 700
    visible: true
    when: windowShown

    Component {
        id: stack_component
        Column {
            id: stack
            property bool overview_shown: false
            readonly property var views: [view_1, view_2, view_3, view_4]
            x: 0
            y: 0
            width: 1264
            height: 669
            WaveformMonitorView { id: view_1; deck_number: 1; width: stack.width; height: stack.height / 4; overview_shown: stack.overview_shown }
            WaveformMonitorView { id: view_2; deck_number: 2; width: stack.width; height: stack.height / 4; overview_shown: stack.overview_shown }
            WaveformMonitorView { id: view_3; deck_number: 3; width: stack.width; height: stack.height / 4; overview_shown: stack.overview_shown }
            WaveformMonitorView { id: view_4; deck_number: 4; width: stack.width; height: stack.height / 4; overview_shown: stack.overview_shown }
        }
    }

    function init() {
        WindowGlobals.app_bridge.decks[0].bpm = 127.456;
        WindowGlobals.app_bridge.decks[0].time_text = "00:01:23:12";
    }

    function cleanup() {
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.app_bridge.decks[0].bpm = 0;
    }

    // The box layouts place their children at the next polish, nested ones one after the other.
    function settle(stack) {
        const boxes = ["columns", "picture_column", "info_rows", "header_row", "block_row", "block_stack", "offset_row"];
        for (let round = 0; round < 3; ++round) {
            for (const view of stack.views) {
                for (const name of boxes)
                    waitForItemPolished(part(view, name));
            }
        }
    }

    function part(view, name) {
        const item = findChild(view, name);
        verify(item !== null, name);
        return item;
    }

    function near(actual, expected, what) {
        verify(Math.abs(actual - expected) < 0.01, what + ": " + actual + " vs " + expected);
    }

    function make(scale, overview) {
        WindowGlobals.ui_scale.scale = scale;
        const stack = createTemporaryObject(stack_component, test_case, { overview_shown: overview });
        verify(stack !== null);
        settle(stack);
        return stack;
    }

    function test_columns_and_header_row_data() {
        return [{ tag: "scale 1", scale: 1 }, { tag: "scale 1.5", scale: 1.5 }];
    }

    function test_columns_and_header_row(data) {
        const s = data.scale;
        const stack = make(s, false);
        const h = 669 / 4;
        for (let i = 0; i < 4; ++i) {
            const view = stack.views[i];
            const what = "deck " + (i + 1) + " ";
            near(view.y, i * h, what + "y");
            const columns = part(view, "columns");
            near(columns.x, (1264 - 0.99 * 1264) / 2, what + "inner x");
            near(columns.y, (h - 0.9 * h) / 2, what + "inner y");
            near(columns.width, 0.99 * 1264, what + "inner width");
            near(columns.height, 0.9 * h, what + "inner height");
            const picture = part(view, "picture_column");
            const info = part(view, "info_column");
            near(picture.x, 0, what + "picture x");
            near(picture.width, 0.7 * 0.99 * 1264, what + "picture width");
            near(info.x, picture.width, what + "info x");
            near(info.width, 0.3 * 0.99 * 1264, what + "info width");
            near(info.height, 0.9 * h, what + "info height");
            near(part(view, "picture_box").height, 0.9 * h, what + "picture height without the strip");
        }

        const view = stack.views[0];
        const rows = part(view, "info_rows");
        const header = part(view, "header_row");
        const beat = part(view, "beat_indicator");
        const tempo = part(view, "tempo_text");
        const time = part(view, "time_readout");
        near(rows.x, 20, "rows at x 20");
        near(rows.width, part(view, "info_column").width - 20, "rows' width");
        near(header.y, 10, "top padding");
        near(header.height, Math.max(20 * s, Math.ceil(tempo.implicitHeight)), "header row height");
        near(beat.x, 0, "beat boxes at the row's start");
        near(time.height, 20 * s, "time readout's height");
        near(time.y, 0, "time readout at the row's top");
        near(time.x + time.width, header.width - 10, "time readout ends at the row's 10 padding");
        // A 30 % column of 1264 is too narrow for 120 x scale of beat boxes, the tempo and the time: the
        // boxes give way, the tempo keeps 8 x scale from the time, and the time's digits stay inside
        // the row, none cut at the column's edge.
        verify(beat.width < 120 * s && beat.width >= 15, "beat boxes give way: " + beat.width);
        near(tempo.x, beat.x + beat.width, "the tempo right after the boxes");
        near(time.x - (tempo.x + tempo.width), 8 * s, "the gap between the tempo and the time");
        const digits = findChild(time, "readout_text");
        verify(time.x + digits.x >= tempo.x + tempo.width + 8 * s - 0.01, "the digits clear the tempo");
        verify(time.x + digits.x + digits.width <= header.width - 10 + 0.01, "the digits end inside the row");
        // The title block below the header, the offset row at the bottom.
        near(part(view, "block_row").y, header.y + header.height + 10, "block under the header");
        near(part(view, "block_row").x, 0, "block at the rows' left edge");
        near(part(view, "title_block").width, 230 * s, "block at most 230 x scale wide");
        near(part(view, "title_text").x, 0, "title at the block's left edge");
        const offset = part(view, "offset_row");
        near(offset.y + offset.height, rows.height, "offset row at the bottom");
    }

    function test_optional_overview_strip_data() {
        return [
            { tag: "hidden, scale 1", scale: 1, overview: false },
            { tag: "shown, scale 1", scale: 1, overview: true },
            { tag: "shown, scale 1.5", scale: 1.5, overview: true }
        ];
    }

    function test_optional_overview_strip(data) {
        const s = data.scale;
        const stack = make(s, data.overview);
        const h = 669 / 4;
        for (let i = 0; i < 4; ++i) {
            const view = stack.views[i];
            const what = "deck " + (i + 1) + " ";
            const box = part(view, "picture_box");
            const strip = findChild(view, "WaveformMonitorPart");
            const deck = WindowGlobals.app_bridge.decks[i];
            if (data.overview) {
                verify(strip !== null, what + "strip built");
                near(strip.y, 0, what + "strip at the column's top");
                near(strip.height, 28 * s, what + "strip height");
                near(strip.width, view.column_width, what + "strip width");
                near(box.y, 28 * s + 4 * s, what + "picture under the strip and the gap");
                near(box.height, 0.9 * h - 28 * s - 4 * s, what + "picture height");
            } else {
                compare(strip, null, what + "no strip");
                near(box.y, 0, what + "no gap");
                near(box.height, 0.9 * h, what + "picture height");
            }
            compare([deck.view_size.height, deck.view_size.width], [box.height, box.width], what + "reported size");
        }
    }
}
