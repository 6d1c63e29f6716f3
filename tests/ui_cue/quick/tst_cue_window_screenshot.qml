// The cue window as drawn at 400 x 400 in its normal, imminent (clock held) and fired states, saved to the
// test output folder as cue_window_<state>.png and checked pixel by pixel; its sizes at 120 x 80; text
// recognition reads the normal countdown.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueWindow

TestCase {
    id: test_case
    name: "CueWindowScreenshot"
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

    function init() {
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_text = "";
        bridge.cue_window_value = 0;
        bridge.cue_window_in_beats = false;
        bridge.cue_window_event_text = "";
    }

    function make(width, height) {
        const win = createTemporaryObject(window_component, test_case, { width: width, height: height });
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_text = "Drop";
        bridge.cue_window_value = 3;
        wait(0);
        return win;
    }

    function shot(win, name) {
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        image.save(fixture.output_path(name)); // qmllint disable unqualified
        return image;
    }

    // The pixels inside an item's rectangle and inside the card's border: how many are exactly `colour`, and
    // how many are not black.
    function count_inside(image, item, colour) {
        const at = item.mapToItem(null, 0, 0);
        const wanted = String(Qt.color(colour));
        let exact = 0;
        let lit = 0;
        for (let x = Math.max(2, Math.ceil(at.x)); x < Math.min(image.width - 2, Math.floor(at.x + item.width)); ++x) {
            for (let y = Math.max(2, Math.ceil(at.y)); y < Math.min(image.height - 2, Math.floor(at.y + item.height)); ++y) {
                const c = String(image.pixel(x, y));
                if (c === wanted)
                    ++exact;
                if (c !== "#000000")
                    ++lit;
            }
        }
        return { exact: exact, lit: lit };
    }

    // The 2 px border in #c8c8c8 on all four sides, black just inside it and between the parts.
    function check_card(image) {
        compare([image.width, image.height], [400, 400]);
        const pixel = (x, y) => String(image.pixel(x, y));
        for (const [x, y] of [[0, 200], [1, 200], [398, 200], [399, 200], [200, 0], [200, 1], [200, 398], [200, 399],
                              [0, 0], [399, 399]])
            compare(pixel(x, y), "#c8c8c8", "border at " + x + ", " + y);
        for (const [x, y] of [[2, 2], [397, 2], [2, 397], [397, 397], [5, 266], [394, 267], [2, 200], [397, 100]])
            compare(pixel(x, y), "#000000", "black inside at " + x + ", " + y);
    }

    function check_sizes(win, label_px, countdown_px, margin) {
        const label = findChild(win.contentItem, "label_text");
        const countdown = findChild(win.contentItem, "countdown_text");
        compare([label.font.pixelSize, countdown.font.pixelSize], [label_px, countdown_px]);
        compare([label.font.family, countdown.font.family], ["Arial", "Arial"]);
        compare(label.fontInfo.family, "Liberation Sans", "Arial's metric-compatible face (fonts-liberation2)");
        fuzzyCompare(label.x, margin, 1e-9);
        fuzzyCompare(countdown.x, margin, 1e-9);
        fuzzyCompare(label.width, win.width - 2 * margin, 1e-9);
        fuzzyCompare(countdown.width, win.width - 2 * margin, 1e-9);
        const label_part = findChild(win.contentItem, "label_part");
        const countdown_part = findChild(win.contentItem, "countdown_part");
        fuzzyCompare(label_part.height, win.height * 2 / 3, 1e-9);
        fuzzyCompare(countdown_part.y, win.height * 2 / 3, 1e-9);
        fuzzyCompare(countdown_part.height, win.height / 3, 1e-9);
        compare([label.wrapMode, countdown.wrapMode], [Text.WordWrap, Text.WordWrap]);
    }

    function test_normal() {
        const win = make(400, 400);
        compare(win.display_state, 0);
        check_sizes(win, 70, 100, 16);
        const image = shot(win, "cue_window_normal.png");
        check_card(image);
        const label = count_inside(image, findChild(win.contentItem, "label_text"), "#ff3264");
        const countdown = count_inside(image, findChild(win.contentItem, "countdown_text"), "#ff3264");
        verify(label.exact > 200, "the label in #ff3264: " + label.exact + " pixels");
        verify(countdown.exact > 400, "the countdown in #ff3264: " + countdown.exact + " pixels");

        const text = fixture.read_text(fixture.output_path("cue_window_normal.png")); // qmllint disable unqualified
        if (text === undefined)
            skip("tesseract is not available (tesseract-ocr)");
        verify(text.indexOf("4 Secs") >= 0, "read: " + text);
    }

    function test_imminent_with_the_clock_held() {
        const win = make(400, 400);
        WindowGlobals.app_bridge.cue_window_value = 1;
        wait(0);
        compare(win.display_state, 3);
        win.clock_ms = 0;
        const image = shot(win, "cue_window_imminent.png");
        check_card(image);
        const label = count_inside(image, findChild(win.contentItem, "label_text"), "#fa0000");
        const countdown = count_inside(image, findChild(win.contentItem, "countdown_text"), "#fa0000");
        verify(label.exact > 200, "the label in the pulse's red: " + label.exact + " pixels");
        verify(countdown.exact > 400, "the countdown in the pulse's red: " + countdown.exact + " pixels");
        compare(count_inside(image, findChild(win.contentItem, "countdown_text"), "#ff3264").exact, 0);

        win.clock_ms = 75;
        const white = shot(win, "cue_window_imminent_75ms.png");
        verify(count_inside(white, findChild(win.contentItem, "countdown_text"), "#faffff").exact > 400,
               "near white at 75 ms");
    }

    function test_fired() {
        const win = make(400, 400);
        win.clock_ms = 300;
        const bridge = WindowGlobals.app_bridge;
        bridge.cue_window_event_text = "Intro";
        bridge.cue_window_event_count = bridge.cue_window_event_count + 1;
        wait(0);
        compare(win.display_state, 1);
        const image = shot(win, "cue_window_fired.png");
        check_card(image);
        const label = count_inside(image, findChild(win.contentItem, "label_text"), "#ffffff");
        const countdown = count_inside(image, findChild(win.contentItem, "countdown_text"), "#ffffff");
        verify(label.exact > 200, "the fired label in white: " + label.exact + " pixels");
        compare(count_inside(image, findChild(win.contentItem, "label_text"), "#ff3264").exact, 0);
        compare(countdown.lit, 0, "no countdown while the fired label shows");
    }

    function test_minimum_size() {
        const win = make(120, 80);
        check_sizes(win, 14, 20, 3.2);
        const image = shot(win, "cue_window_minimum.png");
        compare([image.width, image.height], [120, 80]);
        compare(String(image.pixel(0, 40)), "#c8c8c8");
        compare(String(image.pixel(119, 40)), "#c8c8c8");
    }
}
