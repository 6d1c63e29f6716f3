// The Timecode B window: its minimum size by deck count, where its tiles sit, the readout's digit height,
// the highlight that follows only what the program writes, and the clicks that only ask.
import QtQuick
import QtTest
import Quillmarsh.TimecodeWindows

TestCase {
    id: test_case
    name: "TimecodeBWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        TimecodeBWindow {
            visible: true
        }
    }

    SignalSpy { id: select_spy; signalName: "select_deck" }

    function make(properties) {
        const win = createTemporaryObject(window_component, test_case, properties);
        select_spy.clear();
        select_spy.target = win;
        waitForRendering(win.contentItem);
        return win;
    }

    // The deck tiles, in deck order.
    function deck_tiles(win) {
        const row = findChild(win.contentItem, "tile_row");
        const tiles = [];
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].objectName === "TimecodeBPartA")
                tiles.push(row.children[i]);
        }
        tiles.sort((a, b) => a.deck_index - b.deck_index);
        return tiles;
    }

    function highlighted(win) {
        const all = [findChild(win.contentItem, "off_tile")].concat(deck_tiles(win));
        return all.filter(t => t.accent === Qt.color("#3c82dc")).map(t => t.label);
    }

    function test_defaults() {
        const win = make({});
        compare(win.title, "Timecode B");
        compare([win.width, win.height], [640, 260]);
        compare(win.timecode_text, "--:--:--:--");
        compare([win.selected_deck, win.deck_count, win.timecode_live], [0, 4, false]);
        compare(findChild(win.contentItem, "background").color, Qt.color("#141414"));
        compare(highlighted(win), ["Off"]);
        const readout = findChild(win.contentItem, "readout_text");
        compare(readout.text, "--:--:--:--");
        compare(readout.color, Qt.color("#c8c8c8"));
        verify((win.flags & Qt.FramelessWindowHint) === 0, "framed");
        verify((win.flags & Qt.WindowStaysOnTopHint) === 0, "not on top");
    }

    function test_minimum_size_by_deck_count_data() {
        return [
            { tag: "0 gives one deck", count: 0, tiles: 1, width: 360 },
            { tag: "1", count: 1, tiles: 1, width: 360 },
            { tag: "2", count: 2, tiles: 2, width: 360 },
            { tag: "3", count: 3, tiles: 3, width: 360 },
            { tag: "4", count: 4, tiles: 4, width: 424 },
            { tag: "5", count: 5, tiles: 5, width: 506 },
            { tag: "6", count: 6, tiles: 6, width: 588 },
            { tag: "7 gives six", count: 7, tiles: 6, width: 588 },
        ];
    }

    function test_minimum_size_by_deck_count(data) {
        const win = make({ deck_count: data.count });
        compare(win.minimumWidth, data.width);
        compare(win.minimumHeight, 200);
        const tiles = deck_tiles(win);
        compare(tiles.length, data.tiles);
        compare(tiles.map(t => [t.caption, t.label]),
                Array.from({ length: data.tiles }, (_, i) => ["Deck", String(i + 1)]));
    }

    function test_tiles_sit_centred_on_a_row_84_above_the_bottom_data() {
        return [
            { tag: "4 decks at 640 x 260", count: 4, w: 640, h: 260 },
            { tag: "6 decks at 700 x 300", count: 6, w: 700, h: 300 },
            { tag: "1 deck at 360 x 200", count: 1, w: 360, h: 200 },
        ];
    }

    function test_tiles_sit_centred_on_a_row_84_above_the_bottom(data) {
        const win = make({ deck_count: data.count, width: data.w, height: data.h });
        const n = data.count;
        const left = 12 + ((data.w - 24) - (72 * (n + 1) + 10 * n)) / 2;
        const all = [findChild(win.contentItem, "off_tile")].concat(deck_tiles(win));
        compare(all.length, n + 1);
        for (let k = 0; k < all.length; ++k) {
            const at = all[k].mapToItem(win.contentItem, 0, 0);
            fuzzyCompare(at.x, left + 82 * k, 0.01);
            fuzzyCompare(at.y, data.h - 84, 0.01);
            compare([all[k].width, all[k].height], [72, 72]);
        }
        const readout = findChild(win.contentItem, "readout");
        compare([readout.x, readout.y, readout.width, readout.height], [12, 12, data.w - 24, data.h - 106]);
    }

    function test_digit_height_data() {
        return [
            { tag: "360 x 200", w: 360, h: 200, digit: 53.76 },
            { tag: "640 x 260", w: 640, h: 260, digit: 98.56 },
            { tag: "1600 x 900", w: 1600, h: 900, digit: 170 },
            { tag: "2000 x 240", w: 2000, h: 240, digit: 130 },
        ];
    }

    function test_digit_height(data) {
        const win = make({ deck_count: 1, width: data.w, height: data.h });
        const readout = findChild(win.contentItem, "readout");
        fuzzyCompare(readout.nominal_size, data.digit, 1e-9);
        fuzzyCompare(readout.digit_size, Math.min(data.digit * 0.88, 150), 1e-9);
    }

    function test_readout_colour_follows_live() {
        const win = make({ timecode_text: "01:02:05:05", timecode_live: true });
        const readout = findChild(win.contentItem, "readout_text");
        compare(readout.text, "01:02:05:05");
        compare(readout.color, Qt.color("#8cd28c"));
        win.timecode_live = false;
        compare(readout.color, Qt.color("#c8c8c8"));
    }

    function test_a_click_only_asks() {
        const win = make({});
        const tiles = deck_tiles(win);
        mouseClick(tiles[1], 36, 36);
        compare(select_spy.count, 1);
        compare(select_spy.signalArguments[0][0], 2);
        compare(win.selected_deck, 0);
        compare(highlighted(win), ["Off"]);
        // Again: asked again.
        mouseClick(tiles[1], 36, 36);
        compare(select_spy.count, 2);
        compare(select_spy.signalArguments[1][0], 2);
        mouseClick(findChild(win.contentItem, "off_tile"), 36, 36);
        compare(select_spy.signalArguments[2][0], 0);
        // The program's answer moves the highlight.
        win.selected_deck = 2;
        compare(highlighted(win), ["2"]);
        // A right press on the readout asks nothing.
        mousePress(findChild(win.contentItem, "readout"), 50, 30, Qt.RightButton);
        mouseRelease(findChild(win.contentItem, "readout"), 50, 30, Qt.RightButton);
        compare(select_spy.count, 3);
    }

    function test_a_deck_past_the_count_highlights_nothing() {
        const win = make({ deck_count: 6, selected_deck: 6 });
        compare(highlighted(win), ["6"]);
        win.deck_count = 4;
        compare(deck_tiles(win).length, 4);
        compare(highlighted(win), []);
    }
}
