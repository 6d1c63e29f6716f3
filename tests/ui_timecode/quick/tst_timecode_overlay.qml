// The timecode overlay: its settings, the digits over its bridge copy, its minimum around the digits and
// the pointer's two signals (nothing in the 8 px band).
import QtQuick
import QtTest
import Quillmarsh.TimecodeWindows
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "TimecodeOverlayWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        TimecodeOverlayWindow {
            visible: true
        }
    }

    SignalSpy { id: drag_spy; signalName: "start_window_drag" }
    SignalSpy { id: hide_spy; signalName: "hide_window" }

    function init() {
        WindowGlobals.app_bridge.timecode_text = "00:00:00:00";
        WindowGlobals.app_bridge.on_air = false;
    }

    function make() {
        const win = createTemporaryObject(window_component, test_case, {});
        drag_spy.clear();
        drag_spy.target = win;
        hide_spy.clear();
        hide_spy.target = win;
        waitForRendering(win.contentItem);
        return win;
    }

    function test_settings_and_digits() {
        const win = make();
        verify((win.flags & Qt.FramelessWindowHint) !== 0, "frameless");
        verify((win.flags & Qt.WindowStaysOnTopHint) !== 0, "on top");
        compare(win.color.a, 0);
        compare(win.title, "");
        const digits = findChild(win.contentItem, "digits");
        compare([digits.text, digits.font.family, digits.font.pixelSize], ["00:00:00:00", "7-Segment", 132]);
        compare([digits.wrapMode, digits.elide], [Text.NoWrap, Text.ElideNone]);
        compare([digits.horizontalAlignment, digits.verticalAlignment], [Text.AlignHCenter, Text.AlignVCenter]);
        // Whole pixels, never less than the digits and their padding.
        compare([win.minimumWidth, win.minimumHeight],
                [Math.ceil(digits.implicitWidth + 16), Math.ceil(digits.implicitHeight + 16)]);
        compare(digits.color, Qt.color("#ffffff"));
    }

    function test_colour_and_text_follow_the_bridge() {
        const win = make();
        const digits = findChild(win.contentItem, "digits");
        WindowGlobals.app_bridge.timecode_text = "01:02:03:04";
        WindowGlobals.app_bridge.on_air = true;
        compare(digits.text, "01:02:03:04");
        compare(digits.color, Qt.color("#8cd28c"));
        WindowGlobals.app_bridge.on_air = false;
        compare(digits.color, Qt.color("#ffffff"));
    }

    function test_left_press_drags_except_in_the_band_data() {
        return [
            { tag: "left band", x: 4, y: 60, drags: 0 },
            { tag: "top band", x: 300, y: 7, drags: 0 },
            { tag: "right band", x: -4, y: 60, drags: 0 },
            { tag: "bottom band", x: 300, y: -2, drags: 0 },
            { tag: "just inside", x: 8, y: 8, drags: 1 },
            { tag: "the middle", x: 0.5, y: 0.5, drags: 1 },
        ];
    }

    function test_left_press_drags_except_in_the_band(data) {
        const win = make();
        // Negative: from the right or bottom edge; below 1: a fraction of the size.
        const at = (v, size) => v < 0 ? size + v : v < 1 ? v * size : v;
        const x = at(data.x, win.width);
        const y = at(data.y, win.height);
        mousePress(win.contentItem, x, y, Qt.LeftButton);
        compare(drag_spy.count, data.drags);
        mouseRelease(win.contentItem, x, y, Qt.LeftButton);
        compare(drag_spy.count, data.drags);
        compare(hide_spy.count, 0);
    }

    function test_right_release_hides() {
        const win = make();
        mousePress(win.contentItem, win.width / 2, win.height / 2, Qt.RightButton);
        compare(hide_spy.count, 0);
        compare(drag_spy.count, 0);
        mouseRelease(win.contentItem, win.width / 2, win.height / 2, Qt.RightButton);
        compare(hide_spy.count, 1);
        compare(drag_spy.count, 0);
    }
}
