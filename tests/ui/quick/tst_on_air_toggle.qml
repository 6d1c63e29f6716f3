// OnAirToggle: the tint pulses by the injected clock while active, the face while held, icon fit, clicks.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "OnAirToggle"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: toggle_component
        OnAirToggle {
            width: 150
            height: 50
            tint: "#00c800"
            icon: Qt.resolvedUrl("data/wide.svg")
        }
    }

    SignalSpy { id: click_spy; signalName: "clicked" }

    function make() {
        const toggle = createTemporaryObject(toggle_component, this);
        click_spy.clear();
        click_spy.target = toggle;
        return toggle;
    }

    function test_inactive_shows_the_tint_itself() {
        const toggle = make();
        compare(toggle.label, "On Air");
        compare(toggle.current_tint, Qt.color("#00c800"));
        compare(findChild(toggle, "face").color, Qt.color("#1e1e1e"));
        compare(findChild(toggle, "face").border.color, Qt.color("#00c800"));
        compare(findChild(toggle, "label").color, Qt.color("#00c800"));
        compare(findChild(toggle, "label").font.weight, 800);
    }

    function test_pulse_follows_the_clock_data() {
        return [
            { tag: "t 0 full", t: 0, expected: "#00c800" },
            { tag: "t 1000 full", t: 1000, expected: "#00c800" },
            { tag: "t 500 a third", t: 500, expected: "#004200" },
            { tag: "t 1500 a third", t: 1500, expected: "#004200" },
            { tag: "t 250", t: 250, expected: String(Colors.darken("#00c800", 2 * Math.SQRT1_2)) },
        ];
    }

    function test_pulse_follows_the_clock(data) {
        const toggle = make();
        toggle.active = true;
        toggle.clock_ms = data.t;
        compare(String(toggle.current_tint), data.expected);
        compare(String(findChild(toggle, "label").color), data.expected, "border, icon and label pulse together");
        compare(String(findChild(toggle, "face").border.color), data.expected);
        toggle.active = false;
        compare(toggle.current_tint, Qt.color("#00c800"), "stops at once");
    }

    function test_the_clock_runs_on_frames_only_while_active() {
        const toggle = make();
        waitForRendering(toggle);
        compare(toggle.clock_ms, 0);
        toggle.active = true;
        tryVerify(() => toggle.clock_ms > 0, 2000);
    }

    function test_held_face_and_one_click() {
        const toggle = make();
        mousePress(toggle, 10, 10, Qt.LeftButton);
        compare(findChild(toggle, "face").color, Qt.color("#323232"));
        mouseRelease(toggle, 10, 10, Qt.LeftButton);
        compare(findChild(toggle, "face").color, Qt.color("#1e1e1e"));
        compare(click_spy.count, 1);
    }

    function test_icon_square_and_insets() {
        const toggle = make();
        waitForRendering(toggle);
        const box = findChild(toggle, "icon_box");
        const icon = findChild(toggle, "icon");
        compare(icon.width, 30);
        compare(icon.height, 30);
        compare(box.y, 6);
        compare(box.height, 38);
        compare(findChild(toggle, "label").y, 6);
        compare(findChild(toggle, "label").height, 38);
        verify(icon.loaded);
    }

    // The pixel of the whole scene under a point of `item` (grabImage(item) crops by parent coordinates).
    function scene_pixel(item, x, y) {
        const at = item.mapToItem(null, x, y);
        return Qt.color(grabImage(test_case).pixel(Math.floor(at.x), Math.floor(at.y)));
    }

    function test_fit_icon_contain_or_stretch() {
        const toggle = make();
        waitForRendering(toggle);
        const icon = findChild(toggle, "icon");
        compare(scene_pixel(icon, 15, 2), Qt.color("#00c800"), "stretched: the square is filled, in the tint");
        compare(scene_pixel(icon, 15, 15), Qt.color("#00c800"));
        toggle.fit_icon = true;
        waitForRendering(toggle);
        // Contained, a 2:1 picture leaves the top quarter of the square to the face.
        compare(scene_pixel(icon, 15, 2), Qt.color("#1e1e1e"));
        compare(scene_pixel(icon, 15, 15), Qt.color("#00c800"));
    }
}
