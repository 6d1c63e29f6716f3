// The deck window drawn offscreen with a filled deck and a flat test overview, at 800 x 160 (the panel)
// and 400 x 220 (the readout), saved to the test output folder as deck_window_<w>x<h>.png and checked:
// size, the #141414 margins, the overview strip 40 high shaded over the played part only, the texts.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.DeckWindow

TestCase {
    id: test_case
    name: "DeckWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    readonly property color overview_colour: "#3aa0ff"

    Component {
        id: window_component
        DeckWindow {
            backend: deck_window_fixture.backend // qmllint disable unqualified
            deck_index: 0
            visible: true
        }
    }

    function initTestCase() {
        const deck = WindowGlobals.app_bridge.decks[0];
        deck.title = "Night Drive (Extended Mix)";
        deck.artist = "Harbour Lights";
        deck.time_text = "00:01:23:12";
        deck.setlist_offset = "01:00:00:00";
        deck.bpm = 127.456;
        deck.beat = 2;
        deck.level = 0.8;
        deck.progress = 0.25;
        verify(deck_window_fixture.set_pictures(0, overview_colour)); // qmllint disable unqualified
    }

    function cleanupTestCase() {
        deck_window_fixture.clear_pictures(0); // qmllint disable unqualified
    }

    function shoot(width, height) {
        const win = createTemporaryObject(window_component, test_case, { width: width, height: height });
        tryCompare(win.contentItem, "width", width);
        // Box 1 of the beat row fades in over 200 ms; the layouts settle at the next polish.
        wait(300);
        const image = grabImage(win.contentItem);
        image.save(deck_window_fixture.output_path("deck_window_" + width + "x" + height + ".png")); // qmllint disable unqualified
        compare([image.width, image.height], [width, height]);
        return { win: win, image: image };
    }

    function near(a, b) {
        const c = Qt.color(b);
        return Math.abs(a.r - c.r) < 0.02 && Math.abs(a.g - c.g) < 0.02 && Math.abs(a.b - c.b) < 0.02;
    }

    // Every pixel of the 8 px frame around the content box is the window's #141414.
    function check_margins(image) {
        const w = image.width;
        const h = image.height;
        for (let x = 0; x < w; x += 3) {
            for (const y of [0, 4, 7, h - 8, h - 4, h - 1])
                compare(String(image.pixel(x, y)), "#141414", "margin at " + x + ", " + y);
        }
        for (let y = 0; y < h; y += 3) {
            for (const x of [0, 4, 7, w - 8, w - 4, w - 1])
                compare(String(image.pixel(x, y)), "#141414", "margin at " + x + ", " + y);
        }
    }

    // Pixels inside an item's rectangle that are the foreground white.
    function white_pixels(image, item) {
        const at = item.mapToItem(null, 0, 0);
        let count = 0;
        for (let y = Math.ceil(at.y); y < Math.floor(at.y + item.height); ++y) {
            for (let x = Math.ceil(at.x); x < Math.floor(at.x + item.width); ++x) {
                if (String(image.pixel(x, y)) === "#ffffff")
                    ++count;
            }
        }
        return count;
    }

    function test_panel_at_800_by_160() {
        const shot = shoot(800, 160);
        const root = shot.win.contentItem;
        compare(findChild(root, "track_readout"), null);
        const panel = findChild(root, "deck_panel");
        compare([panel.x, panel.y, panel.width, panel.height], [0, 0, 784, 144]);
        check_margins(shot.image);
        // The panel's own fill starts right inside the margin.
        compare(String(shot.image.pixel(400, 151)), "#181818");
        compare(String(shot.image.pixel(791, 60)), "#181818");
        compare(findChild(panel, "bpm_text").text, "127.46 BPM");
        verify(white_pixels(shot.image, findChild(panel, "bpm_text")) > 40, "the BPM is drawn");
        // The waveform picture's band shows in the panel's waveform area.
        const wave = findChild(panel, "waveform_row");
        const centre = wave.mapToItem(null, wave.width / 2, wave.height / 2);
        verify(near(shot.image.pixel(Math.floor(centre.x), Math.floor(centre.y)), overview_colour),
               "waveform band at the centre: " + shot.image.pixel(Math.floor(centre.x), Math.floor(centre.y)));
    }

    function test_readout_at_400_by_220() {
        const shot = shoot(400, 220);
        const image = shot.image;
        const root = shot.win.contentItem;
        compare(findChild(root, "deck_panel"), null);
        const readout = findChild(root, "track_readout");
        compare([readout.x, readout.y, readout.width, readout.height], [0, 0, 384, 204]);
        check_margins(image);

        // The strip: 40 rows of overview between window-coloured rows; dark up to the played width only.
        const strip = findChild(readout, "overview_strip");
        const at = strip.mapToItem(null, 0, 0);
        compare(strip.height, 40);
        const left = Math.round(at.x);
        const top = Math.round(at.y);
        const played = Math.round(strip.width * 0.25);
        const shaded = Qt.rgba(0x3a / 255 * 128 / 255, 0xa0 / 255 * 128 / 255, 1 * 128 / 255, 1);
        for (const x of [left + 2, left + played - 2, left + played + 2, left + Math.round(strip.width) - 2]) {
            const expected = x < left + played ? shaded : overview_colour;
            for (const y of [top, top + 20, top + 39])
                verify(near(image.pixel(x, y), expected), "strip at " + x + ", " + y + ": " + image.pixel(x, y));
            compare(String(image.pixel(x, top - 1)), "#141414", "above the strip at " + x);
            compare(String(image.pixel(x, top + 40)), "#141414", "below the strip at " + x);
        }

        // Texts from the items, each drawn in white.
        const texts = {
            deck_number_text: "1",
            title_text: "Title: Night Drive (Extended Mix)",
            artist_text: "Artist: Harbour Lights",
            time_text: "00:01:23:12",
            bpm_text: "127.46 BPM"
        };
        for (const name in texts) {
            const item = findChild(readout, name);
            compare(item.text, texts[name], name);
            verify(white_pixels(image, item) > 8, name + " is drawn");
        }
        // The beat row lights box 2 in blue.
        const box = findChild(readout, "box_2");
        const centre = box.mapToItem(null, box.width / 2, box.height / 2);
        compare(String(image.pixel(Math.floor(centre.x), Math.floor(centre.y))), "#0a64ff");
    }
}
