// The cue editor as drawn at its preferred 1200 x 650 with eight cues, zoomed in, its pictures drawn by a
// stand-in for the waveform renderer (gradients); saved to the test output folder as cue_editor_window.png
// and checked pixel by pixel.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.Windows

TestCase {
    id: test_case
    name: "CueEditorWindowScreenshot"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        CueEditorWindow {
            visible: true
        }
    }

    // What the program's renderer does with the window, in pictures that are easy to check: the whole
    // track into overview_image at 2048 x 31, the view into waveform_image at render_width x render_height
    // (offscreen windows draw at scale 1), and the track's length.
    Component {
        id: renderer_double
        QtObject {
            property var window
            property int drawn: 0

            function draw() {
                window.overview_image = fixture.gradient_image(2048, 31); // qmllint disable unqualified
                window.waveform_image = fixture.gradient_image(window.render_width, window.render_height); // qmllint disable unqualified
                ++drawn;
            }

            Component.onCompleted: {
                window.track_duration = 180;
                window.view_changed.connect(draw);
                window.render_widthChanged.connect(draw);
                window.render_heightChanged.connect(draw);
                draw();
            }
        }
    }

    function records() {
        const list = [];
        for (let i = 0; i < 8; ++i) {
            const time = 10 + 20 * i;
            const two = n => String(n).padStart(2, "0");
            list.push({ beat_text: (1 + 16 * i) + ".00", label: "Cue " + (i + 1), timecode: "00:" + two(Math.floor(time / 60)) + ":" + two(time % 60) + ":00",
                        extra_text: "Night Drive", id: i, time: time, beat_sync: i % 2 === 0 });
        }
        return list;
    }

    function hex(value) {
        return ("0" + Math.round(value).toString(16)).slice(-2);
    }

    function test_screenshot() {
        const win = createTemporaryObject(window_component, test_case, {
            width: 1200, height: 650, track_title: "Night Drive", track_artist: "The Quillmarsh Ensemble", link_deck: 2,
            cue_table_rows: fixture.make_rows(records()), cue_markers: fixture.make_rows(records()) // qmllint disable unqualified
        });
        WindowGlobals.popups.attach_to(win.contentItem);
        const stand_in = createTemporaryObject(renderer_double, test_case, { window: win });
        waitForRendering(win.contentItem);
        const plus = findChild(win.contentItem, "zoom_in_button");
        mouseClick(plus, 15, 15);
        mouseClick(plus, 15, 15);
        compare(win.px_per_sec, 1176 / 180 * 2.25);
        verify(stand_in.drawn >= 3, "each view change draws again");
        waitForRendering(win.contentItem);
        const image = grabImage(win.contentItem);
        image.save(fixture.output_path("cue_editor_window.png")); // qmllint disable unqualified
        compare([image.width, image.height], [1200, 650]);
        const pixel = (x, y) => String(image.pixel(Math.floor(x), Math.floor(y)));
        const channels = (x, y) => {
            const c = image.pixel(Math.floor(x), Math.floor(y));
            return [c.r * 255, c.g * 255, c.b * 255];
        };

        // The background around and between the rows.
        for (const [x, y] of [[5, 5], [1195, 300], [600, 62], [600, 103], [600, 393], [600, 645]])
            compare(pixel(x, y), "#181818", "background at " + x + ", " + y);

        // The overview strip (y 67, 31 high): its border over the picture, and the box of the part in view,
        // a third of the strip wide in its middle, whitened by its fill and with a brighter border.
        const box = findChild(win.contentItem, "overview_box");
        fuzzyCompare(box.width, 1176 / 2.25, 0.01);
        fuzzyCompare(box.x, (1176 - box.width) / 2, 0.01);
        for (const [x, y] of [[12, 80], [1187, 80], [100, 67], [100, 97]])
            compare(pixel(x, y), "#323232", "strip border at " + x + ", " + y);
        const inside = channels(12 + box.x + 20, 80);
        const outside = channels(12 + box.x - 20, 80);
        const fill = 0x19 / 255;
        fuzzyCompare(inside[1], outside[1] * (1 - fill) + 255 * fill, 3, "the box's fill over the picture");
        fuzzyCompare(inside[2], 0x40 * (1 - fill) + 255 * fill, 3);
        compare(outside[2], 0x40, "the picture beside the box");
        const edge = channels(12 + Math.ceil(box.x), 80);
        verify(edge[2] > 140, "the box's border: " + edge);

        // The ruler band, then the waveform area showing the renderer's picture pixel for pixel.
        compare(pixel(600, 118), "#1e1e1e");
        const area = findChild(win.contentItem, "waveform_area");
        const origin = area.mapToItem(null, 0, 0);
        compare([origin.x, origin.y, area.width, area.height], [12, 130, 1176, 258]);
        compare([win.render_width, win.render_height], [1176, 258]);
        for (const [i, j] of [[0, 0], [588, 129], [1175, 257], [300, 40]]) {
            const expected = "#" + hex(Math.floor(255 * i / 1176)) + hex(255 - Math.floor(255 * j / 258)) + "40";
            compare(pixel(origin.x + i, origin.y + j), expected, "waveform at " + i + ", " + j);
        }

        // The table's eight rows under the waveform.
        const table = findChild(win.contentItem, "CueTableView");
        compare(table.row_repeater.count, 8);
        compare(findChild(table.row_at(0), "label_input").text, "Cue 1");
        compare(table.mapToItem(null, 0, 0).y, 398);

        // The header's texts as the items hold them, the title drawn in white.
        const title = findChild(win.contentItem, "title_line");
        compare([findChild(win.contentItem, "artist_line").text, title.text, findChild(win.contentItem, "link_label").text],
                ["The Quillmarsh Ensemble", "Night Drive", "Link"]);
        compare([findChild(win.contentItem, "zoom_in_button").text, findChild(win.contentItem, "zoom_out_button").text], ["+", "-"]);
        const at = title.mapToItem(null, 0, 0);
        let lit = 0;
        for (let x = at.x; x < at.x + title.contentWidth; ++x) {
            for (let y = at.y; y < at.y + title.height; ++y) {
                const c = image.pixel(Math.floor(x), Math.floor(y));
                if (c.r > 0.9 && c.g > 0.9 && c.b > 0.9)
                    ++lit;
            }
        }
        verify(lit > 60, "the title is drawn white: " + lit + " white pixels");
    }
}
