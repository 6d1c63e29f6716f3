// TrackReadout: its texts before binding, the BPM text (locale included), the played shade, where the rows
// sit, and the title-and-artist tooltip.
import QtQuick
import QtTest
import Quillmarsh.Deck
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "TrackReadout"
    width: 600
    height: 400
    visible: true
    when: windowShown

    property string start_locale

    Component {
        id: readout_component
        TrackReadout {
            x: 0
            y: 0
            width: 400
            height: 220
        }
    }

    function initTestCase() {
        start_locale = Qt.locale().name;
        WindowGlobals.popups.attach_to(test_case);
    }

    function cleanup() {
        mouseMove(test_case, 590, 390);
        WindowGlobals.popups.close_all();
        deck_window_fixture.set_default_locale(start_locale); // qmllint disable unqualified
    }

    // Lays the boxes out now, outer first, instead of at the next polish.
    function settle(readout) {
        for (const name of ["readout_rows", "deck_row", "bottom_row", "name_lines", "time_column"])
            findChild(readout, name).force_layout();
    }

    function make(properties) {
        const readout = createTemporaryObject(readout_component, test_case, properties || {});
        settle(readout);
        return readout;
    }

    function text_of(readout, name) {
        return findChild(readout, name).text;
    }

    function test_texts_before_binding() {
        const readout = make();
        compare([text_of(readout, "deck_number_text"), text_of(readout, "title_text"), text_of(readout, "artist_text"),
                 text_of(readout, "time_text"), text_of(readout, "bpm_text")],
                ["0", "Title: hfhdsuihfdiufdishlfudi", "Artist: ", "00:00:00:00", "--.-- BPM"]);
        compare(readout.progress, 0);
        compare(readout.beat, 0);
        compare(readout.tooltip_popup, 0);
        compare(findChild(readout, "overview_image_view").image_count, 0, "no overview yet: the strip stays black");
    }

    function test_bpm_text_data() {
        return [
            { tag: "zero", bpm: 0, text: "--.-- BPM" },
            { tag: "negative", bpm: -1, text: "--.-- BPM" },
            { tag: "not a number", bpm: NaN, text: "--.-- BPM" },
            { tag: "whole", bpm: 128, text: "128.00 BPM" },
            { tag: "rounded", bpm: 127.456, text: "127.46 BPM" },
            { tag: "tiny", bpm: 0.001, text: "0.00 BPM" }
        ];
    }

    function test_bpm_text(data) {
        const readout = make({ bpm: data.bpm });
        compare(text_of(readout, "bpm_text"), data.text);
        // A change reaches the text at once.
        readout.bpm = 99.999;
        compare(text_of(readout, "bpm_text"), "100.00 BPM");
    }

    function test_bpm_text_takes_the_locales_decimal_separator() {
        deck_window_fixture.set_default_locale("de_DE"); // qmllint disable unqualified
        compare(make({ bpm: 120 }).bpm_text, "120,00 BPM");
        compare(make({ bpm: 0 }).bpm_text, "--.-- BPM");
        // A separator outside ASCII keeps the point.
        deck_window_fixture.set_default_locale("ar_EG"); // qmllint disable unqualified
        compare(make({ bpm: 120 }).bpm_text, "120.00 BPM");
    }

    function test_played_shade_data() {
        return [
            { tag: "below 0", progress: -0.2, share: 0 },
            { tag: "a quarter", progress: 0.25, share: 0.25 },
            { tag: "above 1", progress: 1.5, share: 1 },
            { tag: "not a number", progress: NaN, share: 0 }
        ];
    }

    function test_played_shade(data) {
        const readout = make({ progress: data.progress, deck_number: 3 });
        const strip = findChild(readout, "overview_strip");
        const shade = findChild(readout, "played_shade");
        const number = findChild(readout, "deck_number_text");
        // The strip takes the deck row's width after the number and a gap of 10, 40 high at the row's top.
        compare(number.x, 0);
        compare(strip.x, number.width + 10);
        fuzzyCompare(strip.width, 380 - number.width - 10, 1e-9);
        compare(strip.height, 40);
        compare([shade.x, shade.y, shade.height], [0, 0, 40]);
        fuzzyCompare(shade.width, strip.width * data.share, 1e-9);
        compare(shade.color, Qt.rgba(0, 0, 0, 127 / 255));
    }

    function test_rows_from_top_and_bottom() {
        const readout = make({ title: "A title far too long to fit in the name column of this narrow readout",
                               artist: "Someone", time_text: "00:01:02:03", bpm: 124 });
        const map = name => {
            const item = findChild(readout, name);
            const at = item.mapToItem(readout, 0, 0);
            return Qt.rect(at.x, at.y, item.width, item.height);
        };
        const beats = map("beat_indicator");
        compare([beats.x, beats.y, beats.width, beats.height], [10, 10, 380, 10]);
        const deck_row = map("deck_row");
        compare([deck_row.x, deck_row.y, deck_row.width, deck_row.height], [10, 30, 380, 40]);
        const number = findChild(readout, "deck_number_text");
        compare([number.height, number.font.pixelSize, number.verticalAlignment], [40, 16, Text.AlignVCenter]);

        // The bottom row ends 10 above the readout's bottom; both columns' lines sit at their bottoms.
        const bottom = map("bottom_row");
        compare(bottom.y + bottom.height, 210);
        const time = map("time_text");
        const bpm = map("bpm_text");
        const artist = map("artist_text");
        compare(time.x + time.width, 390, "the time column ends at the right padding");
        compare(bpm.y + bpm.height, 210);
        compare(artist.y + artist.height, 210);
        compare(bpm.y - (time.y + time.height), 10);

        const title = findChild(readout, "title_text");
        compare([title.font.pixelSize, findChild(readout, "time_text").font.pixelSize], [18, 20]);
        compare(findChild(readout, "time_text").font.family, "7-Segment");
        compare(title.elide, Text.ElideRight);
        verify(title.truncated, "the long title is cut with an ellipsis");
        verify(findChild(readout, "name_column").clip);
        fuzzyCompare(title.width + 10 + time.width, 380, 1e-6);
        compare(findChild(readout, "beat_indicator").beat, 0);
        readout.beat = 3;
        compare(findChild(readout, "beat_indicator").beat, 3);
    }

    function test_height_just_enough_puts_the_bottom_row_under_the_deck_row() {
        const readout = make();
        const rows = findChild(readout, "readout_rows");
        compare(readout.implicitHeight, rows.implicitHeight);
        compare(readout.Box.min_height, rows.minimum_height);
        const bottom_height = findChild(readout, "bottom_row").height;
        compare(rows.minimum_height, 10 + 10 + 10 + 40 + 10 + 0 + 10 + bottom_height + 10);
        readout.height = rows.minimum_height;
        settle(readout);
        compare(findChild(readout, "spacer").height, 0);
        compare(findChild(readout, "bottom_row").y, 30 + 40 + 10 + 10);
    }

    function test_tooltip_after_a_rest_replaced_and_closed_on_leave() {
        const readout = make({ title: "Night *Drive*", artist: "The [Band]" });
        const column = findChild(readout, "name_column");
        const area = findChild(readout, "tooltip_area");
        compare(area.delay, 500);
        mouseMove(column, 40, column.height - 10);
        wait(250);
        compare(readout.tooltip_popup, 0, "a shorter rest opens nothing");
        tryVerify(() => readout.tooltip_popup !== 0, 2000, "a 500 ms rest opens the tooltip");
        compare(WindowGlobals.popups.open_count, 1);
        const first = readout.tooltip_popup;
        const popup = WindowGlobals.popups.item(first);
        compare(popup.text, "Night \\*Drive\\*\\\nThe \\[Band\\]", "title over artist, both as typed");
        const at = column.mapToItem(null, 40, column.height - 10 + 8);
        compare([popup.x, popup.y], [at.x, at.y]);

        // A press inside leaves it; a second show replaces it.
        mousePress(column, 40, column.height - 10);
        mouseRelease(column, 40, column.height - 10);
        compare(readout.tooltip_popup, first);
        area.rest_elapsed();
        verify(readout.tooltip_popup !== first);
        verify(!WindowGlobals.popups.is_open(first));
        compare(WindowGlobals.popups.open_count, 1);

        mouseMove(readout, 200, 40);
        compare(readout.tooltip_popup, 0);
        compare(WindowGlobals.popups.open_count, 0);
    }
}
