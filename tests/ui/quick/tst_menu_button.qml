// MenuButton and its More menu list: face colours, layout, opening below the button, choosing and dismissing.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "MenuButton"
    width: 800
    height: 600
    visible: true
    when: windowShown

    readonly property var more_entries: [
        { id: 1, label: "Chat" }, { id: 2, label: "Actions" }, { id: 3, label: "Feedback" },
        { id: 4, label: "Midi Mapping" }, { id: 9, label: "Timecode B" }, { id: 5, label: "Timecode Overlay" },
        { id: 6, label: "Import Project" }, { id: 7, label: "Export Project" }, { id: 8, label: "Edit Global Script" },
    ]

    Component {
        id: button_component
        MenuButton {
            x: 20
            y: 30
            width: 150
            height: 50
            label: "More"
        }
    }

    SignalSpy { id: chosen_spy; signalName: "entry_chosen" }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function init() {
        WindowGlobals.popups.close_all();
    }

    function make(entries) {
        const button = createTemporaryObject(button_component, this, { menu_entries: entries });
        chosen_spy.clear();
        chosen_spy.target = button;
        return button;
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
        const button = createTemporaryObject(button_component, this);
        button.label = "Button";
        const face = findChild(button, "face");
        compare(face.color, Qt.color("#232323"));
        compare(face.border.color, Qt.color("#464646"));
        compare(face.border.width, 2);
        compare(button.menu_entries.length, 0);
    }

    function test_hover_brightens_and_fades_back() {
        const button = make(more_entries);
        const face = findChild(button, "face");
        mouseMove(button, 10, 10);
        compare(button.face_color, Qt.color("#282828"));
        tryCompare(face, "color", Qt.color("#282828"), 1000);
        mouseMove(test_case, 600, 500);
        tryCompare(face, "color", Qt.color("#232323"), 1000);
    }

    function test_icon_and_label_row_are_centred_between_the_paddings() {
        const button = make(more_entries);
        // Tall enough for the icon, the gap and a 13 px label line in this font.
        button.height = 64;
        waitForRendering(button);
        const icon_box = findChild(button, "icon_box");
        const label_row = findChild(button, "label_row");
        compare(icon_box.height, 22);
        compare(label_row.y, icon_box.y + 22 + 2, "2 px apart");
        fuzzyCompare(icon_box.y - 6, 58 - (label_row.y + label_row.height), 1e-6);
        compare(icon_box.x, 6);
        compare(icon_box.width, 150 - 12);
    }

    function test_list_opens_below_at_least_200_wide_with_36_px_rows() {
        const button = make(more_entries);
        mouseClick(button, 10, 10);
        verify(button.popup_id !== 0);
        const list = WindowGlobals.popups.item(button.popup_id);
        compare(list.width, 200);
        compare(list.height, 324);
        compare(list.x, 20);
        compare(list.y, 30 + 50 + 4);
        const rows = rows_of(list);
        compare(rows.length, 9);
        for (let i = 0; i < rows.length; ++i) {
            compare(rows[i].y, 36 * i);
            compare(rows[i].width, 200);
        }
        button.width = 260;
        compare(list.width, 260);
    }

    function test_choosing_reports_the_identifier_then_closes() {
        const button = make(more_entries);
        let open_while_handled = -1;
        button.entry_chosen.connect(() => open_while_handled = WindowGlobals.popups.open_count);
        mouseClick(button, 10, 10);
        const rows = rows_of(WindowGlobals.popups.item(button.popup_id));
        mouseClick(rows[4], 20, 10);
        compare(chosen_spy.count, 1);
        compare(chosen_spy.signalArguments[0][0], 9, "the entry's identifier, not its row");
        compare(open_while_handled, 1, "the handler still sees the list");
        compare(WindowGlobals.popups.open_count, 0);
        compare(button.popup_id, 0);
    }

    function test_one_list_per_button() {
        const button = make(more_entries);
        button.open_list();
        const first = button.popup_id;
        button.open_list();
        verify(button.popup_id !== first);
        compare(WindowGlobals.popups.open_count, 1);
        verify(!WindowGlobals.popups.is_open(first));
    }

    function test_click_outside_dismisses_without_a_choice() {
        const button = make(more_entries);
        mouseClick(button, 10, 10);
        compare(WindowGlobals.popups.open_count, 1);
        mouseClick(test_case, 700, 550);
        compare(WindowGlobals.popups.open_count, 0);
        compare(chosen_spy.count, 0);
    }

    function test_rows_highlight_only_under_the_pointer() {
        const button = make(more_entries);
        mouseClick(button, 10, 10);
        const rows = rows_of(WindowGlobals.popups.item(button.popup_id));
        mouseMove(rows[2], 30, 10);
        for (let i = 0; i < rows.length; ++i)
            compare(rows[i].highlighted, i === 2, "row " + i);
        compare(findChild(rows[2], "row_background").color, Qt.color("#3c3c3c"));
        compare(findChild(rows[1], "row_background").color, Qt.color("#282828"));
        mouseMove(test_case, 700, 550);
        for (let i = 0; i < rows.length; ++i)
            verify(!rows[i].highlighted);
    }

    function test_long_labels_elide_and_start_at_40() {
        const button = make([{ id: 1, label: "A very long menu label that cannot possibly fit in two hundred pixels" }]);
        mouseClick(button, 10, 10);
        const row = rows_of(WindowGlobals.popups.item(button.popup_id))[0];
        waitForRendering(row);
        const label = findChild(row, "row_label");
        verify(label.truncated);
        compare(label.x, 40);
    }

    function test_empty_entries_open_an_empty_list() {
        const button = make([]);
        mouseClick(button, 10, 10);
        compare(WindowGlobals.popups.item(button.popup_id).height, 0);
        compare(chosen_spy.count, 0);
    }
}
