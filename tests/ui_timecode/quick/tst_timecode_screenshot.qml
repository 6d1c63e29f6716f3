// The Timecode B window at 640 x 260 with deck 2 chosen and live, and the overlay's white digits, saved to
// the test output folder (timecode_b_window.png, timecode_overlay.png) and checked by their colours; text
// recognition reads the Off tile.
import QtQuick
import QtTest
import Quillmarsh.TimecodeWindows
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "TimecodeScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: timecode_b_component
        TimecodeBWindow {
            visible: true
        }
    }

    Component {
        id: overlay_component
        TimecodeOverlayWindow {
            visible: true
        }
    }

    function shot(win, name) {
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        image.save(fixture.output_path(name)); // qmllint disable unqualified
        return image;
    }

    // How many pixels inside an item's rectangle are exactly `colour`.
    function count_inside(image, item, colour) {
        const at = item.mapToItem(null, 0, 0);
        const wanted = String(Qt.color(colour));
        let exact = 0;
        for (let x = Math.ceil(at.x); x < Math.floor(at.x + item.width); ++x) {
            for (let y = Math.ceil(at.y); y < Math.floor(at.y + item.height); ++y) {
                if (String(image.pixel(x, y)) === wanted)
                    ++exact;
            }
        }
        return exact;
    }

    function test_timecode_b_deck_2_live() {
        const win = createTemporaryObject(timecode_b_component, test_case, {
            width: 640, height: 260, deck_count: 4, selected_deck: 2,
            timecode_text: "01:02:05:05", timecode_live: true });
        const image = shot(win, "timecode_b_window.png");
        compare([image.width, image.height], [640, 260]);
        compare(String(image.pixel(4, 4)), "#141414");
        compare(String(image.pixel(636, 130)), "#141414");
        // Each tile's corner, away from its texts: the chosen one blue, the others grey.
        const left = 12 + (616 - 400) / 2;
        for (let k = 0; k < 5; ++k) {
            const corner = String(image.pixel(left + 82 * k + 3, 260 - 84 + 3));
            compare(corner, k === 2 ? "#3c82dc" : "#505050", "tile " + k);
        }
        const digits = count_inside(image, findChild(win.contentItem, "readout"), "#8cd28c");
        verify(digits > 1000, "the digits in #8cd28c: " + digits + " pixels");

        // The Off tile.
        const text = fixture.read_text_in(fixture.output_path("timecode_b_window.png"), left, 260 - 84, 72, 72); // qmllint disable unqualified
        if (text === undefined)
            skip("tesseract is not available (tesseract-ocr)");
        verify(text.indexOf("Off") >= 0, "read: " + text);
    }

    function test_overlay_white_digits() {
        WindowGlobals.app_bridge.timecode_text = "00:12:34:05";
        WindowGlobals.app_bridge.on_air = false;
        const win = createTemporaryObject(overlay_component, test_case, {});
        // As its opener shows it: 700 x 200, or its digits' minimum where that is larger.
        win.width = Math.max(700, win.minimumWidth);
        win.height = Math.max(200, win.minimumHeight);
        const image = shot(win, "timecode_overlay.png");
        const digits = count_inside(image, findChild(win.contentItem, "digits"), "#ffffff");
        verify(digits > 1000, "the digits in #ffffff: " + digits + " pixels");
        // Nothing but the digits is drawn: no white in the 8 px band along the top.
        let band = 0;
        for (let x = 0; x < image.width; ++x) {
            for (let y = 0; y < 8; ++y) {
                if (String(image.pixel(x, y)) === "#ffffff")
                    ++band;
            }
        }
        compare(band, 0);
    }
}
