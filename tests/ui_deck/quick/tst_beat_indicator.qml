// BeatIndicator: the box of the beat in the bar lights blue, box 1 fades in; four equal boxes 10 high.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.Deck

TestCase {
    name: "BeatIndicator"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property color blue: "#0a64ff"
    readonly property color grey: "#969696"

    Component {
        id: indicator_component
        BeatIndicator {
            width: 95
            height: 30
        }
    }

    BoxRow {
        id: host_row
        y: 100
        width: 200
        height: 40
        spacing: 0
        Rectangle { implicitWidth: 50; implicitHeight: 40 }
        BeatIndicator { id: laid_out }
    }

    function make() {
        return createTemporaryObject(indicator_component, this);
    }

    function colors(indicator) {
        let out = [];
        for (let k = 1; k <= 4; ++k)
            out.push(String(findChild(indicator, "box_" + k).color));
        return out;
    }

    function expected(lit) {
        let out = [];
        for (let k = 1; k <= 4; ++k)
            out.push(String(k === lit ? blue : grey));
        return out;
    }

    function test_lit_box_data() {
        return [
            { tag: "beat 2", beat: 2, lit: 2 },
            { tag: "beat 3", beat: 3, lit: 3 },
            { tag: "beat 4", beat: 4, lit: 4 },
            { tag: "beat 0", beat: 0, lit: 0 },
            { tag: "beat 5", beat: 5, lit: 0 },
            { tag: "beat -1", beat: -1, lit: 0 },
            { tag: "beat 255", beat: 255, lit: 0 },
        ];
    }

    function test_lit_box(data) {
        const indicator = make();
        indicator.beat = data.beat;
        compare(indicator.lit, data.lit);
        compare(colors(indicator), expected(data.lit), "boxes 2 to 4 and a darkening box 1 switch at once");
    }

    function test_default_beat_lights_box_four() {
        const indicator = make();
        compare(indicator.beat, 4);
        compare(colors(indicator), expected(4));
    }

    function test_four_equal_boxes_ten_high() {
        const indicator = make();
        for (let k = 1; k <= 4; ++k) {
            const box = findChild(indicator, "box_" + k);
            compare([box.x, box.y, box.width, box.height], [(k - 1) * 25, 0, 20, 10], "box " + k);
            compare(box.border.width, 0);
            compare(box.radius, 0);
        }
        indicator.width = 15;
        compare(findChild(indicator, "box_4").width, 0, "the three gaps are the minimum width");
    }

    function test_layout_constraints_in_a_box_row() {
        host_row.force_layout();
        compare(laid_out.height, 10, "exactly 10 high whatever the row's height");
        compare(laid_out.width, 150, "stretches over the rest of the row");
        compare(laid_out.x, 50);
        compare([laid_out.implicitWidth, laid_out.implicitHeight], [15, 10]);
    }

    function test_downbeat_fades_in_and_other_changes_are_instant() {
        const indicator = make();
        const first = findChild(indicator, "box_1");
        indicator.beat = 1;
        compare(String(findChild(indicator, "box_4").color), String(grey), "box 4 darkens at once");
        verify(String(first.color) !== String(blue), "box 1 does not jump to blue");
        tryCompare(first, "color", blue, 1000, "box 1 reaches blue after its 200 ms fade");
        indicator.beat = 2;
        compare(colors(indicator), expected(2), "box 1 darkens and box 2 lights at once");
    }

    function test_beat_leaving_one_mid_fade_darkens_at_once() {
        const indicator = make();
        const first = findChild(indicator, "box_1");
        indicator.beat = 1;
        indicator.beat = 2;
        compare(String(first.color), String(grey));
        wait(250);
        compare(String(first.color), String(grey), "the stopped fade does not come back");
    }
}
