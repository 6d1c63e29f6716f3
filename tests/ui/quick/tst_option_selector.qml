// OptionSelector and OptionSelectorRow: field, list placement up or down, picking, help, scale and keys.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "OptionSelector"
    width: 1000
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: selector_component
        OptionSelector {
            x: 10
            y: 100
            width: 200
            height: 30
        }
    }

    SignalSpy { id: chosen_spy; signalName: "chosen" }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.ui_scale.scale = 1;
        WindowGlobals.ui_scale.height = 900;
        mouseMove(test_case, 990, 990);
    }

    function make(properties) {
        const selector = createTemporaryObject(selector_component, this, properties || {});
        chosen_spy.clear();
        chosen_spy.target = selector;
        return selector;
    }

    function open(selector) {
        mouseClick(selector, 20, 10);
        verify(selector.popup_id !== 0);
        return WindowGlobals.popups.item(selector.popup_id);
    }

    function rows_of(list) {
        let rows = [];
        for (let i = 0; i < list.children.length; ++i) {
            if (list.children[i].row_index !== undefined)
                rows.push(list.children[i]);
        }
        rows.sort((a, b) => a.row_index - b.row_index);
        return rows;
    }

    function test_defaults() {
        const selector = make();
        compare(findChild(selector, "value_text").text, "Option 1");
        compare(findChild(selector, "field").color, Qt.color("#141414"));
        const list = open(selector);
        compare(list.height, 90);
        compare(list.color, Qt.color("#000000"));
        const rows = rows_of(list);
        compare(rows.map(r => r.text), ["Option 1", "Option 2", "Option 3"]);
        compare(rows.map(r => findChild(r, "check_mark").visible), [true, false, false]);
    }

    function test_rows_keep_the_check_cell_so_texts_line_up() {
        const selector = make({ current_index: 1 });
        const rows = rows_of(open(selector));
        waitForRendering(rows[0]);
        for (let i = 0; i < rows.length; ++i) {
            compare(rows[i].y, 30 * i);
            compare(rows[i].height, 30);
            const text = findChild(rows[i], "row_text");
            compare(text.mapToItem(rows[i], 0, 0).x, 24, "row " + i);
            compare(text.width, 200 - 19);
            compare(findChild(rows[i], "check_cell").width, 14);
        }
        compare(findChild(rows[1], "check_mark").y, 8);
    }

    function test_empty_model_and_indexes_outside_it() {
        const empty = make({ options: [] });
        compare(findChild(empty, "value_text").text, "");
        compare(open(empty).height, 0);
        WindowGlobals.popups.close_all();

        for (const index of [-1, 3]) {
            const selector = make({ current_index: index });
            compare(findChild(selector, "value_text").text, "");
            const rows = rows_of(open(selector));
            compare(rows.filter(r => findChild(r, "check_mark").visible).length, 0);
            mouseClick(rows[2], 40, 15);
            compare(selector.current_index, 2, "picking sets a valid index");
            compare(findChild(selector, "value_text").text, "Option 3");
        }
    }

    function test_list_width_data() {
        return [
            { tag: "narrow field", width: 80, expected: 120 },
            { tag: "wide field", width: 200, expected: 200 },
        ];
    }

    function test_list_width(data) {
        const selector = make({ width: data.width });
        const list = open(selector);
        compare(list.width, data.expected);
        compare(rows_of(list)[0].width, data.expected);
        compare(list.x, 10, "left edges aligned");
    }

    function test_opens_upward_only_when_the_list_would_pass_the_window_height_data() {
        return [
            { tag: "800 + 30 + 90 > 900 opens upward", y: 800, upward: true, list_y: 800 - 90 },
            { tag: "780 + 30 + 90 = 900 opens downward", y: 780, upward: false, list_y: 780 + 30 },
            { tag: "top of the window opens downward", y: 100, upward: false, list_y: 130 },
        ];
    }

    function test_opens_upward_only_when_the_list_would_pass_the_window_height(data) {
        const selector = make({ y: data.y });
        compare(selector.opens_upward, data.upward);
        const list = open(selector);
        compare(list.y, data.list_y);
    }

    function test_auto_select_sets_the_index_before_chosen_runs() {
        const selector = make();
        let index_seen = -1;
        selector.chosen.connect(() => index_seen = selector.current_index);
        mouseClick(rows_of(open(selector))[2], 40, 15);
        compare(chosen_spy.count, 1);
        compare(chosen_spy.signalArguments[0][0], 2);
        compare(index_seen, 2);
        compare(WindowGlobals.popups.open_count, 0, "the list closes after a pick");
        compare(selector.popup_id, 0);
    }

    function test_without_auto_select_the_host_keeps_the_index() {
        const selector = make({ auto_select: false });
        mouseClick(rows_of(open(selector))[2], 40, 15);
        compare(chosen_spy.count, 1);
        compare(chosen_spy.signalArguments[0][0], 2);
        compare(selector.current_index, 0);
        compare(findChild(selector, "value_text").text, "Option 1");
    }

    function test_picking_the_current_row_again_raises_chosen_again() {
        const selector = make();
        mouseClick(rows_of(open(selector))[0], 40, 15);
        mouseClick(rows_of(open(selector))[0], 40, 15);
        compare(chosen_spy.count, 2);
        compare(chosen_spy.signalArguments[1][0], 0);
    }

    function test_click_outside_closes_without_a_choice_and_reopening_works() {
        const selector = make();
        const first = selector.popup_id === 0 ? open(selector) : null;
        verify(first !== null);
        const stale = selector.popup_id;
        mouseClick(test_case, 900, 900);
        compare(WindowGlobals.popups.open_count, 0);
        verify(!selector.list_open);
        compare(chosen_spy.count, 0);
        compare(selector.popup_id, stale, "the handle goes stale");
        open(selector);
        compare(WindowGlobals.popups.open_count, 1);
    }

    function test_one_list_per_selector() {
        const selector = make();
        selector.open_list();
        selector.open_list();
        compare(WindowGlobals.popups.open_count, 1);
    }

    function test_rows_follow_the_options_while_open() {
        const selector = make();
        const list = open(selector);
        selector.options = ["A", "B", "C", "D", "E"];
        compare(list.height, 150);
        compare(rows_of(list).map(r => r.text), ["A", "B", "C", "D", "E"]);
        selector.current_index = 4;
        compare(findChild(rows_of(list)[4], "check_mark").visible, true);
    }

    function test_rows_light_under_the_pointer() {
        const selector = make();
        const rows = rows_of(open(selector));
        mouseMove(rows[1], 40, 15);
        compare(findChild(rows[1], "row_background").color, Qt.color("#464646"));
        compare(findChild(rows[0], "row_background").color, Qt.color("#323232"));
        mouseMove(rows[2], 40, 15);
        compare(findChild(rows[1], "row_background").color, Qt.color("#323232"));
        compare(findChild(rows[2], "row_background").color, Qt.color("#464646"));
    }

    function test_field_layout_at_scale_1() {
        const selector = make();
        waitForRendering(selector);
        const text = findChild(selector, "value_text");
        const chevron_cell = findChild(selector, "chevron_cell");
        compare(text.x, 5);
        compare(text.width, 175);
        compare(text.height, 30);
        compare(chevron_cell.x, 185);
        compare(chevron_cell.width, 10);
        compare(findChild(selector, "chevron").y, (30 - 17) / 2);
        compare(selector.implicitWidth, Math.ceil(text.implicitWidth) + 25);
    }

    function test_scale_055_shrinks_the_chevron_and_minimums() {
        WindowGlobals.ui_scale.scale = 0.55;
        const selector = make();
        const chevron = findChild(selector, "chevron");
        fuzzyCompare(chevron.width, 5.5, 1e-9);
        fuzzyCompare(chevron.height, 9.35, 1e-9);
        fuzzyCompare(chevron.y, (30 - 9.35) / 2, 1e-9);
        fuzzyCompare(selector.Box.min_width, 20.5, 1e-9);
        const text_height = Math.ceil(findChild(selector, "value_text").implicitHeight);
        compare(selector.Box.min_height, Math.max(16.5, text_height));
    }

    function test_long_texts_are_elided_in_the_field_and_the_row() {
        const long_text = "A source address far too long to fit in two hundred pixels of field";
        const selector = make({ options: [long_text] });
        waitForRendering(selector);
        verify(findChild(selector, "value_text").truncated);
        compare(findChild(selector, "chevron_cell").x, 185, "the chevron keeps its place");
        const row = rows_of(open(selector))[0];
        waitForRendering(row);
        verify(findChild(row, "row_text").truncated);
    }

    function test_help_area_exists_only_with_a_help_text() {
        const selector = make();
        compare(findChild(selector, "OptionSelectorPart").item, null);
        mouseMove(selector, 20, 10);
        compare(WindowGlobals.popups.open_count, 0);
        selector.help_text = "Click to select a data source";
        const area = findChild(selector, "OptionSelectorPart").item;
        verify(area !== null);
        compare(area.delay, 500);
        mouseMove(selector, 22, 12);
        verify(area.waiting);
        area.rest_elapsed();
        compare(WindowGlobals.popups.open_count, 1);
        const popup = WindowGlobals.popups.item(area.popup_id);
        compare(popup.x, 10 + 22);
        compare(popup.y, 100 + 12 + 8);
        mouseMove(selector, 40, 12);
        compare(popup.x, 32, "moving within the field leaves it where it is");
        mouseMove(test_case, 900, 900);
        compare(WindowGlobals.popups.open_count, 0, "leaving the field closes the help");
        selector.help_text = "";
        compare(findChild(selector, "OptionSelectorPart").item, null);
    }

    // The help would open 8 px below the pointer, over the list's first row.
    function test_the_open_list_hides_the_help_and_keeps_it_closed() {
        const selector = make({ help_text: "Click to select a data source" });
        const area = findChild(selector, "OptionSelectorPart").item;
        mouseMove(selector, 22, 12);
        area.rest_elapsed();
        const help = area.popup_id;
        verify(WindowGlobals.popups.is_open(help));

        const list = open(selector);
        verify(selector.list_open);
        verify(!WindowGlobals.popups.is_open(help), "opening the list hides the help");
        compare(area.popup_id, 0);
        mouseMove(selector, 30, 14);
        verify(!area.waiting, "resting on the field while the list is open starts no help");
        area.rest_elapsed();
        compare(WindowGlobals.popups.open_count, 1, "only the list is open");
        verify(WindowGlobals.popups.is_open(selector.popup_id));

        mouseClick(rows_of(list)[0], 40, 15);
        compare(chosen_spy.count, 1, "the first row takes the click");
        compare(chosen_spy.signalArguments[0][0], 0);
        verify(!selector.list_open);
        mouseMove(selector, 22, 12);
        verify(area.waiting, "with the list gone the help waits again");
        area.rest_elapsed();
        verify(area.popup_id !== 0 && WindowGlobals.popups.is_open(area.popup_id), "and opens after a rest");
    }

    Component {
        id: other_window_component
        Window {
            width: 200
            height: 100
            visible: true
        }
    }

    // The window's content holds the keyboard focus exactly while the window is the focus window;
    // its `active` flag also holds while a transient child is the focus window.
    function take_focus(window) {
        window.requestActivate();
        tryVerify(() => window.contentItem.activeFocus, 5000, "the window takes the focus");
    }

    // On trial the list stayed open while the user worked in another window, and the first click
    // back in this one picked the row under it. A dialog of this window (its transient child) leaves
    // the window "active" in the toolkit's sense, and takes the focus all the same.
    function test_the_list_closes_when_another_window_takes_the_focus_data() {
        return [
            { tag: "a separate window", properties: { transientParent: null }, separate: true },
            { tag: "a dialog of this window", properties: {}, separate: false },
        ];
    }

    function test_the_list_closes_when_another_window_takes_the_focus(data) {
        const window = test_case.Window.window;
        take_focus(window);
        const selector = make();
        const row_at = rows_of(open(selector))[2].mapToItem(test_case, 40, 15);
        verify(selector.list_open);

        const other = createTemporaryObject(other_window_component, test_case, data.properties);
        compare(other.transientParent === window, !data.separate);
        take_focus(other);
        compare(window.active, !data.separate);
        compare(WindowGlobals.popups.open_count, 0, "the list closed");
        verify(!selector.list_open);
        compare(chosen_spy.count, 0, "no row was chosen");

        take_focus(window);
        mouseClick(test_case, row_at.x, row_at.y);
        compare(WindowGlobals.popups.open_count, 0);
        compare(chosen_spy.count, 0, "a click where the row was picks nothing");
        compare(selector.current_index, 0);
    }

    function test_takes_no_focus_and_keys_do_nothing() {
        const selector = make();
        mouseClick(selector, 20, 10);
        verify(!selector.activeFocus);
        WindowGlobals.popups.close_all();
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(selector.current_index, 0);
        compare(chosen_spy.count, 0);
        compare(WindowGlobals.popups.open_count, 0);
    }
}
