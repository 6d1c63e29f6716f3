// The cue editor as drawn at its preferred 1200 x 650 with eight cues (the third selected) and a linked
// deck's playhead, zoomed in, its pictures drawn by a stand-in for the waveform renderer (gradients); saved
// to the test output folder as cue_editor_window.png and checked pixel by pixel.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueEditorWindow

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
            // Every 20 s from 15 s: in view, the markers stay clear of the waveform's sample points.
            const time = 15 + 20 * i;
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
            selected_cue_id: 2, playhead_time: 100,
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

        // The ruler band with a tick every 5 s (73.5 px at 14.7 px/s): a grey line, its label right of it,
        // then the band's own colour up to the next tick.
        compare(win.ruler_step, 5);
        const ruler = findChild(win.contentItem, "ruler_ticks");
        const tick = ruler.itemAt(7);
        const next = ruler.itemAt(8);
        compare([tick.children[0].text, next.children[0].text], ["1:25", "1:30"]);
        compare([tick.x, next.x], [win.cue_editor_time_to_x(85), win.cue_editor_time_to_x(90)]);
        compare(pixel(12 + Math.round(tick.x), 118), "#505050", "the tick line");
        compare(pixel(12 + (tick.x + 4 + tick.children[0].width + next.x) / 2, 118), "#1e1e1e", "between labels");
        let label_pixels = 0;
        for (let x = tick.x + 4; x < tick.x + 4 + tick.children[0].width; ++x) {
            for (let y = 108; y < 130; ++y) {
                if (channels(12 + x, y)[0] > 0x60)
                    ++label_pixels;
            }
        }
        verify(label_pixels > 10, "the label is drawn light grey: " + label_pixels);
        const area = findChild(win.contentItem, "waveform_area");
        const origin = area.mapToItem(null, 0, 0);
        compare([origin.x, origin.y, area.width, area.height], [12, 130, 1176, 258]);
        compare([win.render_width, win.render_height], [1176, 258]);
        for (const [i, j] of [[0, 0], [588, 129], [1175, 257], [300, 40]]) {
            const expected = "#" + hex(Math.floor(255 * i / 1176)) + hex(255 - Math.floor(255 * j / 258)) + "40";
            compare(pixel(origin.x + i, origin.y + j), expected, "waveform at " + i + ", " + j);
        }

        // Cue markers where the view model places their times: the selected cue's 3 px line and label box
        // in light yellow, the next cue's in orange. The playhead line is white.
        const line_at = t => origin.x + Math.floor(win.view_model.time_to_x(t));
        compare([pixel(line_at(55), origin.y + 100), pixel(line_at(55) - 1, origin.y + 100), pixel(line_at(55) + 1, origin.y + 100)],
                ["#ffd25a", "#ffd25a", "#ffd25a"], "the selected cue");
        compare(pixel(line_at(75), origin.y + 100), "#f5a623", "a cue");
        compare(pixel(line_at(75) + 4, origin.y + 13), "#f5a623", "its label box");
        compare(pixel(line_at(55) + 4, origin.y + 13), "#ffd25a", "the selected cue's label box");
        const playhead = win.view_model.playhead_x(100, win.px_per_sec, win.scroll_x);
        fuzzyCompare(playhead, 100 * win.px_per_sec - win.scroll_x - 1, 1e-3);
        for (const y of [1, 129, 257])
            compare(pixel(origin.x + Math.ceil(playhead), origin.y + y), "#ffffff", "the playhead at " + y);

        // On the overview strip: a cue tick (1 x 7 at the bottom) where the view model puts 15 s, the
        // selected cue's under the box's fill, and the playhead there too (white stays white).
        const tick_at = t => 12 + Math.round(win.view_model.overview_x(t, 180, 1176));
        compare(pixel(tick_at(15), 67 + 27), "#f5a623", "a cue's tick");
        compare(pixel(tick_at(15), 67 + 22), pixel(tick_at(15) + 3, 67 + 22), "only 7 px high");
        const under_fill = channels(tick_at(55), 67 + 27);
        const yellow = [0xff, 0xd2, 0x5a];
        for (let c = 0; c < 3; ++c)
            fuzzyCompare(under_fill[c], yellow[c] * (1 - fill) + 255 * fill, 3, "the selected cue's tick, channel " + c);
        const overview_line = 12 + Math.floor(win.view_model.overview_playhead_x(100, 180, 1176)) + 1;
        compare([pixel(overview_line, 68), pixel(overview_line, 96)], ["#ffffff", "#ffffff"], "the overview playhead");

        // The table's eight rows under the waveform.
        const table = findChild(win.contentItem, "CueTableView");
        compare(table.row_list.count, 8);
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
