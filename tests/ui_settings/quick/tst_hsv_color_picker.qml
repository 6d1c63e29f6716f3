// HsvColorPicker: the swatch follows the form's colour, the sliders start from the form and write only
// their own component on every change, the keys jump to the ends, and the rows' layout.
import QtQuick
import QtTest
import Quillmarsh.Settings
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "HsvColorPicker"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: picker_component
        HsvColorPicker {
            x: 10
            y: 10
            width: 400
        }
    }

    SignalSpy {
        id: form_spy
        signalName: "form_changed"
    }

    function init() {
        fixture.reset_form(); // qmllint disable unqualified
        T.fill(SettingsWindowGlobals.settings_form, { hsv: { h: 0, s: 1, v: 1 }, waveform_shader: 5, glow: true,
                                                      deck_count: 4 });
        form_spy.target = SettingsWindowGlobals.settings_form;
        form_spy.clear();
    }

    function make() {
        const picker = createTemporaryObject(picker_component, test_case);
        verify(picker);
        picker.height = picker.implicitHeight;
        waitForRendering(picker);
        picker.force_layout();
        for (const n of ["H", "S", "V"])
            T.find(picker, "row_" + n).force_layout();
        return picker;
    }

    function slider(picker, name) {
        return T.find(picker, "row_" + name).slider;
    }

    function hsv() {
        return T.field(SettingsWindowGlobals.settings_form, "hsv");
    }

    function test_swatch_follows_the_form_data() {
        return [
            { tag: "h 0", hsv: { h: 0, s: 1, v: 1 }, colour: "#ff0000" },
            { tag: "h 1", hsv: { h: 1, s: 1, v: 1 }, colour: "#ff0000" },
            { tag: "h 0.5", hsv: { h: 0.5, s: 1, v: 1 }, colour: "#00ffff" },
            { tag: "h -0.25", hsv: { h: -0.25, s: 1, v: 1 }, colour: "#7f00ff" },
            { tag: "s 0 v 0.5", hsv: { h: 0, s: 0, v: 0.5 }, colour: "#7f7f7f" },
            { tag: "h 0.75 s 0.5", hsv: { h: 0.75, s: 0.5, v: 1 }, colour: "#bf7fff" },
            { tag: "h 0.1 v 0.5", hsv: { h: 0.1, s: 1, v: 0.5 }, colour: "#7f4c00" },
            { tag: "s 1.5 as 1", hsv: { h: 0.5, s: 1.5, v: 1 }, colour: "#00ffff" },
            { tag: "v 2 as 1", hsv: { h: 0, s: 1, v: 2 }, colour: "#ff0000" },
        ];
    }

    function test_swatch_follows_the_form(data) {
        const picker = make();
        SettingsWindowGlobals.settings_form.set_field("hsv", data.hsv);
        const swatch = T.find(picker, "swatch");
        compare(String(swatch.color), data.colour);
        compare(swatch.border.width, 0);
    }

    function test_sliders_start_from_the_form() {
        SettingsWindowGlobals.settings_form.set_field("hsv", { h: 0.25, s: 0.5, v: 0.75 });
        const picker = make();
        compare([slider(picker, "H").value, slider(picker, "S").value, slider(picker, "V").value], [0.25, 0.5, 0.75]);
        for (const n of ["H", "S", "V"]) {
            const s = slider(picker, n);
            compare([s.minimum, s.maximum, s.step], [0, 1, 1], n);
            compare(s.Accessible.role, Accessible.Slider);
        }
        // Values from the file outside [0, 1] stay in the form until moved.
        SettingsWindowGlobals.settings_form.set_field("hsv", { h: -0.25, s: 1.5, v: 1 });
        const outside = make();
        compare(hsv(), { h: -0.25, s: 1.5, v: 1 });
        compare(String(T.find(outside, "swatch").color), "#7f00ff");
    }

    function test_drag_writes_every_movement_and_only_its_component() {
        const picker = make();
        const before = JSON.parse(JSON.stringify(SettingsWindowGlobals.settings_form.form));
        const s = slider(picker, "S");
        const y = s.height / 2;
        mousePress(s, s.width - 1, y);
        compare(hsv().s, 1, "a press at the end asks for the value it has");
        const seen = [];
        for (const x of [s.width * 0.75, s.width / 2, s.width / 4]) {
            mouseMove(s, x, y);
            seen.push([hsv().s, String(T.find(picker, "swatch").color)]);
        }
        mouseRelease(s, s.width / 4, y);
        verify(seen[0][0] > seen[1][0] && seen[1][0] > seen[2][0], "each movement was written: " + JSON.stringify(seen));
        verify(seen[0][1] !== seen[2][1], "the swatch changed during the drag");
        compare(form_spy.count, 3);
        const after = SettingsWindowGlobals.settings_form.form;
        compare([after.hsv.h, after.hsv.v], [0, 1], "the other components stay");
        for (const key in before) {
            if (key !== "hsv")
                compare(JSON.stringify(after[key]), JSON.stringify(before[key]), key);
        }
        compare(s.value, after.hsv.s, "the slider holds what it wrote");
    }

    function test_keys_jump_to_the_ends() {
        SettingsWindowGlobals.settings_form.set_field("hsv", { h: 0.3, s: 0.6, v: 0.9 });
        const picker = make();
        const h = slider(picker, "H");
        h.forceActiveFocus();
        keyClick(Qt.Key_Right);
        compare(hsv().h, 1);
        keyClick(Qt.Key_Left);
        compare(hsv().h, 0);
        keyClick(Qt.Key_Left);
        compare(hsv().h, 0, "at the minimum");
        keyClick(Qt.Key_End);
        compare(hsv().h, 1);
        keyClick(Qt.Key_Home);
        compare(hsv().h, 0);
        fuzzyCompare(hsv().s, 0.6, 1e-6);
        fuzzyCompare(hsv().v, 0.9, 1e-6);
        const v = slider(picker, "V");
        v.Accessible.increaseAction();
        compare(hsv().v, 1);
        v.Accessible.decreaseAction();
        compare(hsv().v, 0);
        compare(hsv().h, 0);
    }

    function test_layout() {
        const picker = make();
        const swatch = T.find(picker, "swatch");
        compare([swatch.x, swatch.y, swatch.width, swatch.height], [0, 0, 20, 20]);
        let y = 30;
        for (const n of ["H", "S", "V"]) {
            const row = T.find(picker, "row_" + n);
            compare(row.y, y, n);
            compare(row.width, 400);
            verify(row.height >= 20);
            y += row.height + 10;
            const label = T.find(row, "label");
            compare(label.text, n);
            compare(label.width, Math.ceil(label.implicitWidth));
            compare(label.Accessible.name, n);
            compare(T.find(row, "spacer").width, 20, "5 % of the row");
            const s = row.slider;
            compare(s.x, label.width + 20);
            compare(s.width, 400 - label.width - 20, "the slider takes the rest");
            compare(s.height, row.height);
        }
        compare(picker.minimum_height, 50 + ["H", "S", "V"].reduce((sum, n) => sum + T.find(picker, "row_" + n).minimum_height, 0));
    }
}
