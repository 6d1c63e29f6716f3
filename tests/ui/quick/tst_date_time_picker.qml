// The date and time picker: the field's text, the panel's number boxes and AM/PM switch writing the
// field's values with one report each, the panel's opening, replacing and closing, and a picture of it.
import QtQuick
import QtTest
import Quillmarsh.Ui
import "../../support/quick/ItemTree.js" as ItemTree

TestCase {
    id: test_case
    name: "DateTimePicker"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: picker_component
        DateTimePicker {
            x: 40
            y: 30
            width: 220
            height: 32
        }
    }

    Component {
        id: spy_component
        SignalSpy {
            signalName: "changed"
        }
    }

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function make_picker(values) {
        const picker = createTemporaryObject(picker_component, test_case, values || {});
        verify(picker);
        return picker;
    }

    function spy_on(target) {
        return createTemporaryObject(spy_component, test_case, { target: target });
    }

    function open_panel(picker) {
        mouseClick(picker, 20, 16);
        verify(picker.popup_id !== 0, "the click opened a panel");
        const panel = WindowGlobals.popups.item(picker.popup_id) as DateTimePickerPopup;
        verify(panel);
        return panel;
    }

    function box(panel, name) {
        return ItemTree.find(panel, name) as DateTimeNumberField;
    }

    // Replaces the box's text by `typed` one key at a time, as the user types it.
    function type_into(number_box, typed) {
        const input = ItemTree.find(number_box, "number_input") as TextInput;
        input.forceActiveFocus();
        input.selectAll();
        keyClick(Qt.Key_Backspace);
        for (const c of typed)
            keyClick(c);
        return input;
    }

    function test_field_text_data() {
        return [
            { tag: "defaults", values: {}, text: "01/01/2026  12:00 AM" },
            { tag: "noon", values: { hour: 12 }, text: "01/01/2026  12:00 PM" },
            { tag: "one in the afternoon", values: { hour: 13, minute: 5 }, text: "01/01/2026  01:05 PM" },
            { tag: "last hour", values: { hour: 23, minute: 59 }, text: "01/01/2026  11:59 PM" },
            { tag: "morning", values: { hour: 9 }, text: "01/01/2026  09:00 AM" },
            { tag: "year 5", values: { year: 5 }, text: "01/01/0005  12:00 AM" },
            { tag: "year 42", values: { year: 42 }, text: "01/01/0042  12:00 AM" },
            { tag: "year 999", values: { year: 999 }, text: "01/01/0999  12:00 AM" },
            { tag: "year 12345", values: { year: 12345 }, text: "01/01/12345  12:00 AM" },
            { tag: "31 February", values: { day: 31, month: 2 }, text: "31/02/2026  12:00 AM" },
        ];
    }

    function test_field_text(data) {
        const picker = make_picker(data.values);
        compare(picker.text, data.text);
        compare((ItemTree.find(picker, "field_text") as Text).text, data.text);
    }

    function test_field_size() {
        const picker = make_picker();
        const text = ItemTree.find(picker, "field_text") as Text;
        compare(picker.Box.min_width, 34);
        compare(picker.Box.preferred_width, Math.ceil(text.implicitWidth) + 34);
        compare(picker.Box.stretch, 1);
        compare(picker.implicitHeight, Math.max(Math.ceil(text.implicitHeight), 20) + 10);
        const chevrons = ItemTree.find(picker, "chevrons");
        compare([chevrons.width, chevrons.height], [10, 20]);
        tryVerify(() => chevrons.mapToItem(picker, 0, 0).y === 5, 1000, "5 from the top");
        compare(chevrons.mapToItem(picker, 0, 0).x, picker.width - 8 - 10);
        compare(text.mapToItem(picker, 0, 0).x, 8);
        compare(text.height, picker.height - 10);
    }

    function test_panel_shows_the_values() {
        const picker = make_picker({ day: 31, month: 2, year: 5, hour: 13, minute: 7 });
        const panel = open_panel(picker);
        compare([panel.width, panel.height], [320, 130]);
        const texts = ["day_box", "month_box", "year_box", "hour_box", "minute_box"]
            .map(name => (ItemTree.find(box(panel, name), "number_input") as TextInput).text);
        compare(texts, ["31", "02", "0005", "01", "07"]);
        verify((ItemTree.find(panel, "am_pm") as AmPmSwitch).pm);
    }

    function test_number_box_edits_data() {
        return [
            { tag: "day 0 is 1", box: "day_box", typed: "0", start: { day: 5 }, values: [1], field: "day" },
            { tag: "day 4 then 45", box: "day_box", typed: "45", start: {}, values: [4, 31], field: "day" },
            { tag: "day letters", box: "day_box", typed: "x", shown: "", start: { day: 5 }, values: [], field: "day" },
            { tag: "month 13", box: "month_box", typed: "13", start: {}, values: [1, 12], field: "month" },
            { tag: "year 0", box: "year_box", typed: "0", start: {}, values: [0], field: "year" },
            { tag: "year 99999", box: "year_box", typed: "99999", start: {}, values: [9, 99, 999, 9999, 9999], field: "year" },
            { tag: "minute 75", box: "minute_box", typed: "75", start: {}, values: [7, 59], field: "minute" },
            { tag: "hour 12 AM", box: "hour_box", typed: "12", start: { hour: 3 }, values: [1, 0], field: "hour" },
            { tag: "hour 12 PM", box: "hour_box", typed: "12", start: { hour: 15 }, values: [13, 12], field: "hour" },
            { tag: "hour 7 AM", box: "hour_box", typed: "7", start: { hour: 3 }, values: [7], field: "hour" },
            { tag: "hour 7 PM", box: "hour_box", typed: "7", start: { hour: 15 }, values: [19], field: "hour" },
            { tag: "hour 0 is 1", box: "hour_box", typed: "0", start: { hour: 15 }, values: [13], field: "hour" },
            // The boxes take decimal digits only: every other key is refused and changes nothing.
            { tag: "year hexadecimal", box: "year_box", typed: "0x10", shown: "010", start: {}, values: [0, 1, 10], field: "year" },
            { tag: "year exponent", box: "year_box", typed: "1e1", shown: "11", start: {}, values: [1, 11], field: "year" },
            { tag: "day hexadecimal", box: "day_box", typed: "0x10", shown: "010", start: { day: 5 }, values: [1, 1, 10], field: "day" },
            { tag: "day exponent", box: "day_box", typed: "1e1", shown: "11", start: { day: 5 }, values: [1, 11], field: "day" },
            { tag: "day 45a", box: "day_box", typed: "45a", shown: "45", start: {}, values: [4, 31], field: "day" },
            { tag: "year Infinity", box: "year_box", typed: "Infinity", shown: "", start: {}, values: [], field: "year" },
            { tag: "minute fraction", box: "minute_box", typed: "7.9", shown: "79", start: {}, values: [7, 59], field: "minute" },
            { tag: "minute signed", box: "minute_box", typed: "+8", shown: "8", start: {}, values: [8], field: "minute" },
            { tag: "minute point first", box: "minute_box", typed: ".5", shown: "5", start: {}, values: [5], field: "minute" },
            { tag: "minute space", box: "minute_box", typed: " 3", shown: "3", start: {}, values: [3], field: "minute" },
        ];
    }

    // Each digit typed reports all five values once; the typed text stays as typed, without the keys
    // the box refused.
    function test_number_box_edits(data) {
        const picker = make_picker(data.start);
        const before = picker[data.field];
        const spy = spy_on(picker);
        const panel = open_panel(picker);
        const input = type_into(box(panel, data.box), data.typed);
        compare(input.text, data.shown !== undefined ? data.shown : data.typed);
        compare(spy.count, data.values.length);
        if (data.values.length === 0) {
            compare(picker[data.field], before, "nothing changed");
            return;
        }
        for (let i = 0; i < data.values.length; ++i) {
            const args = spy.signalArguments[i];
            compare(args.length, 5);
            const index = ["day", "month", "year", "hour", "minute"].indexOf(data.field);
            compare(args[index], data.values[i], "report " + i);
        }
        compare(picker[data.field], data.values[data.values.length - 1]);
        const last = Array.from(spy.signalArguments[spy.count - 1]);
        compare(last, [picker.day, picker.month, picker.year, picker.hour, picker.minute]);
    }

    function test_number_box_set_value_as_typed_data() {
        return [
            { tag: "day 45", box: "day_box", text: "45", start: { day: 5 }, field: "day", value: 31 },
            { tag: "hour 7 PM", box: "hour_box", text: "7", start: { hour: 15 }, field: "hour", value: 19 },
            { tag: "year hexadecimal", box: "year_box", text: "0x10", start: {}, field: "year", value: 0 },
            { tag: "minute 30", box: "minute_box", text: "30", start: {}, field: "minute", value: 30 },
        ];
    }

    // A screen reader sees each box as editable text with its text as the value, and its set value
    // edits the box as typing does: one report, the text kept as set.
    function test_number_box_set_value_as_typed(data) {
        const picker = make_picker(data.start);
        const spy = spy_on(picker);
        const panel = open_panel(picker);
        const input = ItemTree.find(box(panel, data.box), "number_input") as TextInput;
        const element = fixture.accessible_element(input); // qmllint disable unqualified
        compare(element.role, Accessible.EditableText);
        compare(element.value, input.text);
        verify(fixture.set_accessible_value(input, data.text)); // qmllint disable unqualified
        compare(input.text, data.text);
        compare(spy.count, 1);
        compare(picker[data.field], data.value);
        compare(Array.from(spy.signalArguments[0]), [picker.day, picker.month, picker.year, picker.hour, picker.minute]);
        verify(fixture.set_accessible_value(input, data.text)); // qmllint disable unqualified
        compare(spy.count, 1, "the same text again is no edit");
    }

    function test_empty_box_raises_nothing() {
        const picker = make_picker({ day: 17 });
        const spy = spy_on(picker);
        const panel = open_panel(picker);
        const input = type_into(box(panel, "day_box"), "");
        compare(input.text, "");
        compare(spy.count, 0);
        compare(picker.day, 17);
    }

    function test_switch_data() {
        return [
            { tag: "PM at 0", hour: 0, half: "pm_half", result: 12 },
            { tag: "AM at 12", hour: 12, half: "am_half", result: 0 },
            { tag: "PM at 9", hour: 9, half: "pm_half", result: 21 },
            { tag: "AM at 21", hour: 21, half: "am_half", result: 9 },
            { tag: "AM again at 9", hour: 9, half: "am_half", result: 9 },
        ];
    }

    function test_switch(data) {
        const picker = make_picker({ hour: data.hour, minute: 30, day: 2, month: 3, year: 2027 });
        const spy = spy_on(picker);
        const panel = open_panel(picker);
        mouseClick(ItemTree.find(panel, data.half), 15, 15);
        compare(picker.hour, data.result);
        compare(spy.count, 1, "one report, also for the half already selected");
        compare(Array.from(spy.signalArguments[0]), [2, 3, 2027, data.result, 30]);
        compare((ItemTree.find(panel, "am_pm") as AmPmSwitch).pm, data.result > 11);
    }

    function test_panel_opens_below_and_is_replaced_and_closed() {
        const picker = make_picker();
        const panel = open_panel(picker);
        const at = panel.mapToItem(picker, 0, 0);
        compare([at.x, at.y], [0, picker.height + 4]);
        const first = picker.popup_id;

        mouseClick(picker, 20, 16);
        verify(!WindowGlobals.popups.is_open(first), "the first panel is gone");
        verify(picker.popup_id !== first);
        verify(WindowGlobals.popups.is_open(picker.popup_id));
        compare(WindowGlobals.popups.open_count, 1);

        const second = picker.popup_id;
        const inside = WindowGlobals.popups.item(second);
        mouseClick(inside, 5, 5);
        verify(WindowGlobals.popups.is_open(second), "a click inside the panel keeps it");
        mouseClick(test_case, 590, 390);
        verify(!WindowGlobals.popups.is_open(second), "a click outside closes it");
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_reopened_panel_shows_current_values() {
        const picker = make_picker();
        let panel = open_panel(picker);
        type_into(box(panel, "day_box"), "9");
        mouseClick(test_case, 590, 390);
        picker.minute = 45;
        panel = open_panel(picker);
        compare((ItemTree.find(box(panel, "day_box"), "number_input") as TextInput).text, "09");
        compare((ItemTree.find(box(panel, "minute_box"), "number_input") as TextInput).text, "45");
        compare(picker.text, "09/01/2026  12:45 AM");
    }

    function pixel_at(frame, item, root, dx, dy) {
        const at = item.mapToItem(root, dx, dy);
        return String(frame.pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    function test_screenshot() {
        const picker = make_picker({ day: 24, month: 12, year: 2026, hour: 9, minute: 5 });
        const panel = open_panel(picker);
        waitForRendering(panel);
        const frame = grabImage(panel);
        compare([frame.width, frame.height], [320, 130]);
        compare(pixel_at(frame, ItemTree.find(panel, "am_half"), panel, 3, 3), "#daaf37", "AM selected");
        compare(pixel_at(frame, ItemTree.find(panel, "pm_half"), panel, 3, 3), "#1e1e1e", "PM not");
        compare(pixel_at(frame, panel, panel, 5, 5), "#191919", "the panel");
        const inputs = ["day_box", "month_box", "year_box", "hour_box", "minute_box"]
            .map(name => (ItemTree.find(box(panel, name), "number_input") as TextInput).text);
        compare(inputs, ["24", "12", "2026", "09", "05"]);
        const halves = ["am_half", "pm_half"].map(name => (ItemTree.find(panel, name).children[0].children[0] as Text).text);
        compare(halves, ["AM", "PM"]);
        frame.save(fixture.output_path("date_time_picker.png")); // qmllint disable unqualified
    }
}
