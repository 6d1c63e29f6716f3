// WaveformMonitorView: the picture size it reports into its deck, which deck it reads, and what it
// shows of the deck's values: border alpha, live tint, tempo, title and artist, setlist offset.
import QtQuick
import QtTest
import Quillmarsh.MonitorWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "WaveformMonitorView"
    width: 1300
    height: 700
    visible: true
    when: windowShown

    Component {
        id: view_component
        WaveformMonitorView {
            x: 0
            y: 0
            width: 1264
            height: 167
        }
    }

    function init() {
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.app_bridge.live_deck = 0;
        for (let i = 0; i < WindowGlobals.app_bridge.decks.length; ++i) {
            const deck = WindowGlobals.app_bridge.decks[i];
            deck.title = "";
            deck.artist = "";
            deck.time_text = "00:00:00:00";
            deck.setlist_offset = "";
            deck.bpm = 0;
            deck.beat = 0;
            deck.level = 0;
            deck.report_view_size(0, 0);
        }
    }

    function cleanup() {
        monitor_fixture.set_default_locale(""); // qmllint disable unqualified
    }

    function make(deck_number, props) {
        const view = createTemporaryObject(view_component, test_case, Object.assign({ deck_number: deck_number }, props || {}));
        verify(view !== null);
        settle(view);
        return view;
    }

    // The box layouts place their children at the next polish, nested ones one after the other.
    function settle(view) {
        const boxes = ["columns", "picture_column", "info_rows", "header_row", "block_row", "block_stack", "offset_row"];
        for (let round = 0; round < 3; ++round) {
            for (const name of boxes)
                waitForItemPolished(part(view, name));
        }
    }

    function part(view, name) {
        const item = findChild(view, name);
        verify(item !== null, name);
        return item;
    }

    function sizes() {
        const decks = WindowGlobals.app_bridge.decks;
        const result = [];
        for (let i = 0; i < decks.length; ++i)
            result.push([decks[i].view_size.height, decks[i].view_size.width]);
        return result;
    }

    function test_reports_the_picture_size_after_creation_and_every_resize() {
        const view = make(2);
        const box = part(view, "picture_box");
        const deck = WindowGlobals.app_bridge.decks[1];
        verify(box.width > 0 && box.height > 0);
        compare([deck.view_size.height, deck.view_size.width], [box.height, box.width]);
        compare([view.image_height, view.image_width], [box.height, box.width]);

        const resizes = [[1000, 300], [640, 120], [1264, 167]];
        for (const [w, h] of resizes) {
            view.width = w;
            view.height = h;
            settle(view);
            compare(box.width, w * 0.99 * 0.7, "picture column at 70 % of 0.99 W for " + w);
            compare(box.height, h * 0.9, "picture box at 0.9 H for " + h);
            compare([deck.view_size.height, deck.view_size.width], [box.height, box.width], w + " x " + h);
        }
    }

    function test_deck_zero_writes_nothing() {
        const before = sizes();
        const view = make(0);
        view.width = 900;
        view.height = 240;
        settle(view);
        compare(sizes(), before);
    }

    function test_a_view_of_deck_three_reads_and_writes_only_deck_three() {
        const decks = WindowGlobals.app_bridge.decks;
        for (let i = 0; i < decks.length; ++i) {
            decks[i].title = "Title " + (i + 1);
            decks[i].artist = "Artist " + (i + 1);
            decks[i].time_text = "00:00:0" + (i + 1) + ":00";
            decks[i].setlist_offset = "01:00:0" + (i + 1) + ":00";
            decks[i].bpm = 120 + i;
            decks[i].beat = (i % 4) + 1;
            decks[i].level = i / 10;
        }
        const before = sizes();
        // Tall enough for each label over its value.
        const view = make(3, { height: 300 });
        compare(part(view, "title_text").text, "Track: \nTitle 3");
        compare(part(view, "artist_text").text, "Artist: \nArtist 3");
        compare(part(view, "time_readout").text, "00:00:03:00");
        compare(part(view, "offset_text").text, "01:00:03:00");
        compare(part(view, "tempo_text").text, "122.00");
        compare(part(view, "beat_indicator").beat, 3);
        compare(view.border_alpha, Math.floor(0.2 * 255));

        const box = part(view, "picture_box");
        const after = sizes();
        for (let i = 0; i < decks.length; ++i)
            compare(after[i], i === 2 ? [box.height, box.width] : before[i], "deck " + (i + 1));

        // Another deck's values leave the view as it is.
        decks[1].time_text = "00:09:09:09";
        decks[3].title = "Other";
        compare(part(view, "time_readout").text, "00:00:03:00");
        compare(part(view, "title_text").text, "Track: \nTitle 3");
        decks[2].time_text = "00:00:03:01";
        compare(part(view, "time_readout").text, "00:00:03:01");
    }

    function test_border_alpha_follows_the_clamped_level_data() {
        return [
            { tag: "below 0", level: -1, alpha: 0 },
            { tag: "0", level: 0, alpha: 0 },
            { tag: "half", level: 0.5, alpha: 127 },
            { tag: "above 1", level: 1.5, alpha: 255 }
        ];
    }

    function test_border_alpha_follows_the_clamped_level(data) {
        const view = make(1);
        WindowGlobals.app_bridge.decks[0].level = data.level;
        const box = part(view, "picture_box");
        compare(box.border.width, 1);
        compare(Math.round(box.border.color.a * 255), data.alpha);
        compare([Math.round(box.border.color.r * 255), Math.round(box.border.color.g * 255),
                 Math.round(box.border.color.b * 255)], [255, 80, 80]);
    }

    function test_only_the_live_decks_column_is_tinted_data() {
        return [
            { tag: "no live deck", live: 0, tinted: [false, false, false, false] },
            { tag: "deck 2 live", live: 2, tinted: [false, true, false, false] },
            { tag: "deck 4 live", live: 4, tinted: [false, false, false, true] }
        ];
    }

    function test_only_the_live_decks_column_is_tinted(data) {
        const views = [];
        for (let n = 1; n <= 4; ++n)
            views.push(make(n));
        WindowGlobals.app_bridge.live_deck = data.live;
        for (let i = 0; i < views.length; ++i)
            verify(Qt.colorEqual(part(views[i], "info_column").color, data.tinted[i] ? "#3c5f3c" : "#323232"),
                   "deck " + (i + 1));
    }

    function test_tempo_has_two_decimals_and_the_locales_separator_data() {
        return [
            { tag: "zero", bpm: 0, locale: "", text: "0.00" },
            { tag: "rounded", bpm: 127.456, locale: "", text: "127.46" },
            { tag: "whole", bpm: 128, locale: "", text: "128.00" },
            { tag: "negative", bpm: -3, locale: "", text: "-3.00" },
            { tag: "comma locale", bpm: 120, locale: "de_DE", text: "120,00" }
        ];
    }

    function test_tempo_has_two_decimals_and_the_locales_separator(data) {
        monitor_fixture.set_default_locale(data.locale); // qmllint disable unqualified
        WindowGlobals.app_bridge.decks[0].bpm = data.bpm;
        const view = make(1);
        compare(part(view, "tempo_text").text, data.text);
    }

    function test_title_and_artist_block() {
        const deck = WindowGlobals.app_bridge.decks[0];
        // Tall enough for both empty texts with room between them.
        const view = make(1, { height: 300 });
        const title = part(view, "title_text");
        const artist = part(view, "artist_text");
        const block = part(view, "title_block");

        // Empty: the labels and an empty second line; the artist at the block's bottom.
        compare(title.text, "Track: \n");
        compare(title.lineCount, 2);
        compare(artist.lineCount, 2);
        compare(title.y, 0);
        compare(artist.y + artist.height, block.height);
        verify(block.width <= 230, "at most 230 x scale wide");

        // A title long enough to wrap past the block: each label and value on one line, cut at the
        // block's edge, and the artist still in the block.
        deck.title = Array(40).fill("Harbour").join(" ");
        deck.artist = "Night Drive";
        settle(view);
        compare(title.text, "Track: " + deck.title);
        compare(artist.text, "Artist: Night Drive");
        compare([title.lineCount, artist.lineCount], [1, 1]);
        compare(title.elide, Text.ElideRight);
        verify(title.truncated, "cut at the block's edge");
        verify(title.width <= block.width, "within " + block.width);
        verify(artist.y + artist.height <= block.height, "the artist inside the block");
        verify(artist.y >= title.height);
        compare(block.clip, true);

        // The two-line form again once it fits.
        deck.title = "Harbour";
        settle(view);
        compare(title.text, "Track: \nHarbour");
        compare(artist.text, "Artist: \nNight Drive");
        compare(artist.y + artist.height, block.height);
        deck.artist = "";

        // At the Monitor's default size (1280 x 720, four decks: 167 high) a one-line title and artist
        // do not fit in two lines each: one line each, both whole.
        view.height = 669 / 4;
        settle(view);
        compare(artist.text, "Artist: ");
        verify(artist.y + artist.height <= block.height, "the artist inside the block: " + block.height);
    }

    function test_an_empty_offset_leaves_its_row_in_place() {
        const deck = WindowGlobals.app_bridge.decks[0];
        deck.setlist_offset = "01:02:03:04";
        const view = make(1);
        const row = part(view, "offset_row");
        const text = part(view, "offset_text");
        const y = row.y;
        const height = row.height;
        verify(height > 0);
        // Right-aligned, ending 10 from the row's right edge.
        verify(Math.abs(text.x + text.width - (row.width - 10)) < 1, "ends at " + (text.x + text.width));
        compare(text.horizontalAlignment, Text.AlignRight);
        // The lower-case family name resolves to the seven-segment face the time readout uses.
        compare(text.fontInfo.family, part(view, "readout_text").fontInfo.family);

        deck.setlist_offset = "";
        settle(view);
        compare(text.text, "");
        compare(row.y, y);
        verify(row.height > 0, "the blank line keeps a line's height");
    }
}
