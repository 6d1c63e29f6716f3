// ChoiceRow: highlight and click by value, model forms, tile sizes and the row's width limits.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "ChoiceRow"
    width: 800
    height: 200
    visible: true
    when: windowShown

    readonly property var follow_choices: [
        { label: "Off", value: 0 }, { label: "LTP", value: 1 }, { label: "HTP", value: 2 },
        { label: "Xfade", value: 3 }, { label: "LHTP", value: 4 }
    ]
    readonly property var deck_choices: [{ label: "2", value: 2 }, { label: "4", value: 4 }, { label: "6", value: 6 }]
    readonly property var twin_choices: [{ label: "A", value: 1 }, { label: "B", value: 1 }, { label: "C", value: 2 }]

    Component {
        id: row_component
        ChoiceRow {
            x: 10
            y: 10
            height: 30
        }
    }

    Component {
        id: list_model_component
        ListModel {
            ListElement { label: "Big Display"; value: 0 }
            ListElement { label: "Deck Grid"; value: 1 }
        }
    }

    Component {
        id: choice_item_component
        ChoiceItem {}
    }

    SignalSpy { id: chosen_spy; signalName: "chosen" }

    function make(properties) {
        const row = createTemporaryObject(row_component, test_case, properties);
        chosen_spy.clear();
        chosen_spy.target = row;
        row.force_layout();
        return row;
    }

    function tiles_of(row) {
        let tiles = [];
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].objectName === "ControlPanelPart")
                tiles.push(row.children[i]);
        }
        tiles.sort((a, b) => a.choice_index - b.choice_index);
        return tiles;
    }

    function highlighted(row) {
        let found = [];
        const tiles = tiles_of(row);
        for (let i = 0; i < tiles.length; ++i) {
            const frame = findChild(tiles[i], "frame");
            const lit = Qt.colorEqual(frame.color, "#3d2f10") && Qt.colorEqual(frame.border.color, "#f5be41");
            const plain = Qt.colorEqual(frame.color, "#320000") && Qt.colorEqual(frame.border.color, "#c80000");
            verify(lit !== plain, "tile " + i + " shows one of the two looks");
            if (lit)
                found.push(i);
        }
        return found;
    }

    function chosen_values() {
        let values = [];
        for (let i = 0; i < chosen_spy.count; ++i)
            values.push(chosen_spy.signalArguments[i][0]);
        return values;
    }

    function click_tile(row, index, button) {
        const tile = tiles_of(row)[index];
        mouseClick(tile, tile.width / 2, tile.height / 2, button === undefined ? Qt.LeftButton : button);
    }

    // (choices, current value, clicked tile) -> (highlighted before, chosen values, new current, highlighted after)
    function test_highlight_and_click_data() {
        return [
            { tag: "click moves the highlight", choices: follow_choices, current: 2, click: 3,
              before: [2], chosen: [3], after_value: 3, after: [3] },
            { tag: "re-click raises chosen again", choices: follow_choices, current: 2, click: 2,
              before: [2], chosen: [2], after_value: 2, after: [2] },
            { tag: "unknown value highlights none", choices: deck_choices, current: 7, click: -1,
              before: [], chosen: [], after_value: 7, after: [] },
            { tag: "unknown value, then a click", choices: deck_choices, current: 7, click: 0,
              before: [], chosen: [2], after_value: 2, after: [0] },
            { tag: "duplicates light together", choices: twin_choices, current: 1, click: 1,
              before: [0, 1], chosen: [1], after_value: 1, after: [0, 1] },
            { tag: "leaving duplicates", choices: twin_choices, current: 1, click: 2,
              before: [0, 1], chosen: [2], after_value: 2, after: [2] },
            { tag: "empty row", choices: [], current: 0, click: -1,
              before: [], chosen: [], after_value: 0, after: [] }
        ];
    }

    function test_highlight_and_click(data) {
        const row = make({ choices: data.choices, current_value: data.current, width: 500 });
        compare(tiles_of(row).length, data.choices.length);
        compare(highlighted(row), data.before);
        let at_signal = [];
        row.chosen.connect(() => at_signal.push(row.current_value));
        if (data.click >= 0)
            click_tile(row, data.click);
        compare(chosen_values(), data.chosen);
        compare(at_signal, data.chosen, "current_value is set before chosen is raised");
        compare(row.current_value, data.after_value);
        compare(highlighted(row), data.after);
    }

    function test_right_click_and_press_alone_do_nothing() {
        const row = make({ choices: follow_choices, current_value: 0, width: 500 });
        const tile = tiles_of(row)[3];
        click_tile(row, 3, Qt.RightButton);
        mousePress(tile, 5, 5, Qt.LeftButton);
        compare(chosen_spy.count, 0);
        compare(row.current_value, 0);
        compare(highlighted(row), [0]);
        mouseRelease(tile, 5, 5, Qt.LeftButton);
        compare(chosen_values(), [3]);
    }

    function test_widths_and_limits() {
        const empty = make({ choices: [] });
        compare(empty.minimum_width, 0);
        compare(empty.implicitWidth, 0);

        const short_row = make({ choices: follow_choices });
        compare(short_row.minimum_width, 5 * 60 + 4 * 8, "five short labels");
        compare(short_row.minimum_height, 25);

        const deck_row = make({ choices: deck_choices, min_item_width: 40 });
        compare(deck_row.minimum_width, 3 * 40 + 2 * 8);

        const long_label = "A label much wider than sixty pixels";
        const wide = make({ choices: [{ label: long_label, value: 0 }, { label: "B", value: 1 }], width: 0 });
        const natural = Math.ceil(findChild(tiles_of(wide)[0], "label").implicitWidth);
        verify(natural > 60);
        compare(wide.minimum_width, natural + 8 + 60);
        wide.width = wide.minimum_width;
        wide.force_layout();
        const tiles = tiles_of(wide);
        compare(tiles[0].width, natural);
        compare(tiles[1].width, 60);
        compare(tiles[1].x, natural + 8);
    }

    function test_extra_width_is_shared_equally_and_labels_centred() {
        const row = make({ choices: follow_choices, width: 432 });
        const tiles = tiles_of(row);
        for (let i = 0; i < tiles.length; ++i) {
            compare(tiles[i].width, 80, "tile " + i);
            compare(tiles[i].x, i * 88);
            compare(tiles[i].y, 0);
            compare(tiles[i].height, 30);
            const label = findChild(tiles[i], "label");
            compare(label.x, (80 - label.width) / 2);
            compare(label.y, (30 - label.height) / 2);
            compare(label.font.pixelSize, 13);
            compare(label.color, Qt.color("#c8c8c8"));
            compare(findChild(tiles[i], "frame").border.width, 2);
        }
        compare(tiles[4].x + tiles[4].width, 432, "the tiles fill the row");
    }

    function test_list_model_and_choice_items() {
        const model = createTemporaryObject(list_model_component, test_case);
        const row = make({ choices: model, current_value: 1, width: 300 });
        let tiles = tiles_of(row);
        compare(tiles.map(t => t.label), ["Big Display", "Deck Grid"]);
        compare(highlighted(row), [1]);
        const first = tiles[0];
        model.setProperty(0, "value", 1);
        model.setProperty(0, "label", "Big");
        tiles = tiles_of(row);
        verify(tiles[0] === first, "a changed row is updated in place");
        compare(tiles[0].label, "Big");
        compare(highlighted(row), [0, 1]);
        model.append({ label: "Third", value: 5 });
        compare(tiles_of(row).length, 3);
        row.force_layout();
        click_tile(row, 2);
        compare(chosen_values(), [5]);

        const off = createTemporaryObject(choice_item_component, test_case, { label: "Off", value: 0 });
        const on = createTemporaryObject(choice_item_component, test_case, { label: "On", value: 9 });
        const item_row = make({ choices: [off, on], current_value: 9, width: 300 });
        compare(tiles_of(item_row).map(t => t.label), ["Off", "On"]);
        compare(highlighted(item_row), [1]);
        on.label = "Live";
        compare(tiles_of(item_row)[1].label, "Live");
    }
}
