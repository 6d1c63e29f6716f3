// The cue window over its bridge copy: texts and colours by count and unit, the fired label, the fade and the
// pulse on an assigned clock, the window's settings and the pointer's two signals.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueWindow

TestCase {
    id: test_case
    name: "CueWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        CueWindow {
            visible: true
            clock_held: true
        }
    }

    SignalSpy { id: drag_spy; signalName: "start_window_drag" }
    SignalSpy { id: hide_spy; signalName: "hide_window" }

    readonly property color normal: "#ff3264"

    function init() {
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_text = "";
        bridge.cue_window_value = 0;
        bridge.cue_window_in_beats = false;
        bridge.cue_window_event_text = "";
    }

    function make() {
        const win = createTemporaryObject(window_component, test_case, { width: 400, height: 400 });
        drag_spy.clear();
        drag_spy.target = win;
        hide_spy.clear();
        hide_spy.target = win;
        return win;
    }

    // Writes as the program's next-cue command does, then lets the turn end.
    function next_cue(label, count, in_beats) {
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_text = label;
        bridge.cue_window_value = count;
        bridge.cue_window_in_beats = in_beats;
        wait(0);
    }

    function fire(label) {
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_event_text = label;
        bridge.cue_window_event_count = bridge.cue_window_event_count + 1;
        wait(0);
    }

    function test_window_settings() {
        const win = make();
        compare(win.title, "Cue Window");
        compare([win.minimumWidth, win.minimumHeight], [120, 80]);
        compare(win.color, Qt.color("#000000"));
        verify((win.flags & Qt.FramelessWindowHint) !== 0, "frameless");
        verify((win.flags & Qt.WindowStaysOnTopHint) !== 0, "on top");
        compare(win.objectName, "CueWindow");
        const card = findChild(win.contentItem, "card");
        compare([card.border.width, card.radius, card.clip], [2, 0, true]);
        compare(card.border.color, Qt.color("#c8c8c8"));
        compare(card.color, Qt.color("transparent"));
        compare([findChild(win.contentItem, "label_part").clip, findChild(win.contentItem, "countdown_part").clip], [true, true]);
    }

    function test_before_any_next_cue_one_sec_pulsing() {
        const win = make();
        compare(win.display_state, 3);
        compare(findChild(win.contentItem, "label_text").text, "");
        compare(findChild(win.contentItem, "countdown_text").text, "1 Secs");
        compare(findChild(win.contentItem, "countdown_text").color, win.pulse_colour);
    }

    function test_texts_and_colours_by_count_data() {
        return [
            { tag: "3 secs", count: 3, beats: false, text: "4 Secs", state: 0 },
            { tag: "3 beats", count: 3, beats: true, text: "4 Beats", state: 0 },
            { tag: "2 normal", count: 2, beats: false, text: "3 Secs", state: 0 },
            { tag: "1 pulses", count: 1, beats: false, text: "2 Secs", state: 3 },
            { tag: "0 pulses", count: 0, beats: true, text: "1 Beats", state: 3 },
            { tag: "large", count: 127, beats: true, text: "128 Beats", state: 0 },
        ];
    }

    function test_texts_and_colours_by_count(data) {
        const win = make();
        next_cue("Drop", data.count, data.beats);
        compare(win.display_state, data.state);
        const label = findChild(win.contentItem, "label_text");
        const countdown = findChild(win.contentItem, "countdown_text");
        compare([label.text, countdown.text], ["Drop", data.text]);
        compare([label.Accessible.name, countdown.Accessible.name], ["Drop", data.text]);
        const colour = data.state === 3 ? win.pulse_colour : test_case.normal;
        compare(label.color, colour);
        compare(countdown.color, colour);
        compare([label.opacity, countdown.opacity], [1, 1]);
        // The unit alone changes the word.
        WindowGlobals.app_bridge.cue_window_in_beats = !data.beats;
        compare(countdown.text, (data.count + 1) + (data.beats ? " Secs" : " Beats"));
        compare(label.text, "Drop");
    }

    function test_pulse_colour_follows_the_clock_data() {
        return [
            { tag: "t 0 red", t: 0, v: 0 },
            { tag: "t 75 almost white", t: 75, v: 255 },
            { tag: "t 25", t: 25, v: 127 },
            { tag: "t 150 red again", t: 150, v: 0 },
            { tag: "t 225 white again", t: 225, v: 255 },
            { tag: "t 1000", t: 1000, v: Math.floor(Math.abs(Math.sin(1000 * 2 * Math.PI / 300)) * 255) },
        ];
    }

    function test_pulse_colour_follows_the_clock(data) {
        const win = make();
        next_cue("Drop", 1, false);
        win.clock_ms = data.t;
        // Within one step of 8 bits: the sine's rounding at its peaks.
        const c = findChild(win.contentItem, "countdown_text").color;
        fuzzyCompare(c.r * 255, 250, 0.01);
        fuzzyCompare(c.g * 255, data.v, 1);
        fuzzyCompare(c.b * 255, data.v, 1);
        compare(c.a, 1);
        compare(findChild(win.contentItem, "label_text").color, c, "both texts pulse together");
    }

    function test_the_clock_runs_on_frames_only_while_pulsing_or_fading() {
        const win = make();
        next_cue("Drop", 5, false);
        win.clock_held = false;
        waitForRendering(win.contentItem);
        compare(win.clock_ms, 0, "normal: no frames counted");
        WindowGlobals.app_bridge.cue_window_value = 1;
        tryVerify(() => win.clock_ms > 0, 2000);
    }

    function test_fired_label_fades_on_the_clock_data() {
        // Milliseconds into the flash, and the label's opacity then.
        return [
            { tag: "at once", t: 0, opacity: 1 },
            { tag: "199", t: 199, opacity: 1 },
            { tag: "200", t: 200, opacity: 1 },
            { tag: "950 half", t: 950, opacity: 0.5 },
            { tag: "1325", t: 1325, opacity: 0.25 },
            { tag: "1700 gone", t: 1700, opacity: 0 },
        ];
    }

    function test_fired_label_fades_on_the_clock(data) {
        const win = make();
        next_cue("Drop", 3, false);
        win.clock_ms = 5000;
        fire("Intro");
        compare([win.display_state, win.flash_active, win.blanked, win.flash_timer_running], [1, true, true, true]);
        const label = findChild(win.contentItem, "label_text");
        const countdown = findChild(win.contentItem, "countdown_text");
        compare(label.text, "Intro");
        compare(label.color, Qt.color("#ffffff"));
        compare(countdown.opacity, 0, "the countdown goes at once");
        win.clock_ms = 5000 + data.t;
        fuzzyCompare(label.opacity, data.opacity, 0.001);
    }

    // Only the change into the fired display animates: a second fire while it shows puts up its own
    // label and holds the display 1,700 ms from itself, and the label fades on from where it stood.
    function test_a_second_fire_keeps_the_fade_going() {
        const win = make();
        next_cue("Drop", 3, false);
        win.clock_ms = 0;
        fire("Intro");
        const label = findChild(win.contentItem, "label_text");
        win.clock_ms = 1000;
        const before = label.opacity;
        fuzzyCompare(before, 1 - 800 / 1500, 0.001);
        fire("Verse");
        compare([win.display_state, label.text], [1, "Verse"]);
        fuzzyCompare(label.opacity, before, 0.001, "no fresh start");
        win.clock_ms = 1400;
        fuzzyCompare(label.opacity, 1 - 1200 / 1500, 0.001);
        win.clock_ms = 1700;
        compare(label.opacity, 0);
        win.clock_ms = 2600;
        compare([win.display_state, label.opacity], [1, 0], "still the fired display, faded out");
    }

    function test_same_turn_fire_and_next_cue_flash_the_fired_label() {
        const win = make();
        next_cue("Drop", 3, false);
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_event_text = "Drop";
        bridge.cue_window_event_count = bridge.cue_window_event_count + 1;
        bridge.cue_window_text = "Break";
        bridge.cue_window_value = 9;
        compare(win.display_state, 0, "reacted to after the turn");
        wait(0);
        compare([win.display_state, win.blanked], [1, true]);
        compare(findChild(win.contentItem, "label_text").text, "Drop");
        // A change in a later turn clears the blank for the flash's end.
        bridge.cue_window_value = 8;
        wait(0);
        compare([win.display_state, win.blanked], [1, false]);
    }

    function test_pointer_left_press_drags_right_release_hides() {
        const win = make();
        const area = findChild(win.contentItem, "touch_area");
        waitForRendering(win.contentItem);
        mousePress(area, 200, 300, Qt.LeftButton);
        compare(drag_spy.count, 1, "left press starts the move");
        mouseRelease(area, 200, 300, Qt.LeftButton);
        compare([drag_spy.count, hide_spy.count], [1, 0]);
        mousePress(area, 50, 50, Qt.RightButton);
        compare([drag_spy.count, hide_spy.count], [1, 0], "a right press alone does nothing");
        mouseRelease(area, 50, 50, Qt.RightButton);
        compare([drag_spy.count, hide_spy.count], [1, 1]);
        mouseClick(area, 10, 10, Qt.MiddleButton);
        compare([drag_spy.count, hide_spy.count], [1, 1], "other buttons do nothing");
    }
}
