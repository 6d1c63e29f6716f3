// Four stacked WaveformMonitorViews drawn offscreen at 1264 x 669 with test pictures, deck 2 live and
// fader levels 0, 0.5, 1, 1; saved to the test output folder as monitor_views_1264x669.png and checked:
// the #1e1e1e panels, the tint in deck 2's column only, the border's alpha, each deck's picture inside
// its box, and the cue lines' colours where the marker layer places them.
import QtQuick
import QtTest
import Quillmarsh.MonitorWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "WaveformMonitorScreenshot"
    width: 1300
    height: 700
    visible: true
    when: windowShown

    readonly property var levels: [0, 0.5, 1, 1]
    readonly property var colours: ["#3aa0ff", "#ffb020", "#c040ff", "#40ffb0"]

    Component {
        id: stack_component
        Column {
            id: stack
            readonly property var views: [view_1, view_2, view_3, view_4]
            x: 0
            y: 0
            width: 1264
            height: 669
            WaveformMonitorView { id: view_1; deck_number: 1; width: stack.width; height: stack.height / 4 }
            WaveformMonitorView { id: view_2; deck_number: 2; width: stack.width; height: stack.height / 4 }
            WaveformMonitorView { id: view_3; deck_number: 3; width: stack.width; height: stack.height / 4 }
            WaveformMonitorView { id: view_4; deck_number: 4; width: stack.width; height: stack.height / 4 }
        }
    }

    function cue(time, beat_sync) {
        return { beat_text: "", label: "", timecode: "", extra_text: "", id: 0, time: time, beat_sync: beat_sync };
    }

    function initTestCase() {
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.app_bridge.live_deck = 2;
        WindowGlobals.app_bridge.waveform_cues = true;
        for (let i = 0; i < 4; ++i) {
            const deck = WindowGlobals.app_bridge.decks[i];
            deck.title = "Night Drive " + (i + 1);
            deck.artist = "Harbour Lights";
            deck.time_text = "00:01:23:1" + i;
            deck.setlist_offset = "01:00:00:0" + i;
            deck.bpm = 124 + i;
            deck.beat = i + 1;
            deck.level = levels[i];
            verify(monitor_fixture.set_picture(i, colours[i])); // qmllint disable unqualified
        }
        // Deck 1: a program cue (grey), a hot cue (green) and a plain cue (red) over 10 s around 100 s.
        WindowGlobals.app_bridge.decks[0].show_view_range(100, 10);
        verify(monitor_fixture.set_cues(0, [cue(97, false)], [cue(99.5, true), cue(102, false)])); // qmllint disable unqualified
    }

    function cleanupTestCase() {
        for (let i = 0; i < 4; ++i) {
            monitor_fixture.clear_picture(i); // qmllint disable unqualified
            WindowGlobals.app_bridge.decks[i].level = 0;
        }
        WindowGlobals.app_bridge.decks[0].show_view_range(0, 0);
        monitor_fixture.set_cues(0, [], []); // qmllint disable unqualified
        WindowGlobals.app_bridge.live_deck = 0;
    }

    function rgb(colour) {
        return [Math.round(colour.r * 255), Math.round(colour.g * 255), Math.round(colour.b * 255)];
    }

    function near(actual, expected, what) {
        const a = rgb(actual);
        const b = rgb(Qt.color(expected));
        verify(Math.abs(a[0] - b[0]) <= 3 && Math.abs(a[1] - b[1]) <= 3 && Math.abs(a[2] - b[2]) <= 3,
               what + ": " + a + " vs " + b);
    }

    // The top-left of `item` in the stack's (and so the grabbed image's) pixels.
    function origin(item, stack) {
        const p = item.mapToItem(stack, 0, 0);
        return { x: Math.round(p.x), y: Math.round(p.y) };
    }

    function test_four_stacked_views() {
        const stack = createTemporaryObject(stack_component, test_case);
        verify(stack !== null);
        // The layouts settle at the next polishes; box 1 of a beat row fades in over 200 ms.
        wait(400);
        const image = grabImage(stack);
        image.save(monitor_fixture.output_path("monitor_views_1264x669.png")); // qmllint disable unqualified
        compare([image.width, image.height], [1264, 669]);

        for (let i = 0; i < 4; ++i) {
            const view = stack.views[i];
            const what = "deck " + (i + 1) + " ";
            const top = origin(view, stack);
            // Panel background in the margin left of the content.
            near(image.pixel(2, top.y + Math.round(view.height / 2)), "#1e1e1e", what + "panel");

            const info = findChild(view, "info_column");
            const at = origin(info, stack);
            near(image.pixel(at.x + info.width - 4, at.y + info.height - 4), i === 1 ? "#3c5f3c" : "#323232",
                 what + "information column");

            // Border: red at the level's alpha over the picture's black top rows.
            const box = findChild(view, "picture_box");
            const b = origin(box, stack);
            const alpha = Math.floor(Math.min(Math.max(levels[i], 0), 1) * 255);
            const border = rgb(image.pixel(b.x + Math.round(box.width / 3), b.y));
            verify(Math.abs(border[0] - alpha) <= 2 && Math.abs(border[1] - Math.round(80 * alpha / 255)) <= 2,
                   what + "border " + border + " for alpha " + alpha);

            // The test picture fills the box: its band across the middle, black above it.
            near(image.pixel(b.x + Math.round(box.width * 0.6), b.y + Math.round(box.height / 2)), colours[i],
                 what + "picture band");
            near(image.pixel(b.x + Math.round(box.width * 0.6), b.y + 8), "#000000", what + "picture above the band");
        }

        // Cue lines of deck 1 where its marker layer draws them, in their kinds' colours over black.
        const view = stack.views[0];
        const box = findChild(view, "picture_box");
        const b = origin(box, stack);
        const layer = findChild(view, "DeckViewPartA");
        const markers = layer.drawn_markers();
        compare(markers.length, 3);
        const expected = { "97": "program", "99.5": "feed", "102": "feed" };
        for (const marker of markers) {
            compare(marker.kind, expected[String(marker.time)], "kind at " + marker.time);
            compare(marker.x, (marker.time - 100) / 10 * box.width + box.width / 2);
            const line = Qt.color(marker.line_color);
            const shown = rgb(Qt.rgba(line.r * line.a, line.g * line.a, line.b * line.a, 1));
            const x = b.x + Math.floor(marker.line.x + marker.line.width / 2);
            const pixel = rgb(image.pixel(x, b.y + 12));
            verify(Math.abs(pixel[0] - shown[0]) <= 4 && Math.abs(pixel[1] - shown[1]) <= 4
                   && Math.abs(pixel[2] - shown[2]) <= 4,
                   "line at " + marker.time + ": " + pixel + " vs " + shown);
        }
    }
}
