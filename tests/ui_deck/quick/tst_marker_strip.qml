// MarkerStrip: cue times mapped into the deck's view range, colours per kind, tags, clipping and hiding;
// every marker drawn by the one CueMarkerLayer, and only the markers in band.
import QtQuick
import QtTest
import Quillmarsh.Deck
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "MarkerStrip"
    width: 1000
    height: 300
    visible: true
    when: windowShown

    // The strip shows deck 2's row: 800 px for 10 s around 100 s of the track.
    readonly property real centre: 100
    readonly property real span: 10

    ListModel { id: program_cues }

    Component {
        id: strip_component
        Item {
            property alias strip: strip
            // At the window's origin: grabbed frames are then in the strip's own coordinates.
            x: 0
            y: 0
            width: 800
            height: 64
            Rectangle { anchors.fill: parent; color: "#000000" }
            MarkerStrip {
                id: strip
                width: 800
                height: 64
                deck_number: 2
                cue_markers: program_cues // qmllint disable unqualified
            }
        }
    }

    // A QML Text as the old tags drew their label, to measure the tag's text against.
    Component {
        id: text_component
        Text {
            font.weight: 600
            wrapMode: Text.NoWrap
        }
    }

    function init() {
        WindowGlobals.app_bridge.waveform_cues = true;
        WindowGlobals.ui_scale.scale = 1.0;
        WindowGlobals.app_bridge.decks[1].show_view_range(centre, span);
        verify(cue_models.set_track_cues(1, [])); // qmllint disable unqualified
        program_cues.clear();
    }

    function cleanup() {
        WindowGlobals.app_bridge.decks[1].show_view_range(0, 0);
        cue_models.set_track_cues(1, []); // qmllint disable unqualified
        program_cues.clear();
    }

    function cue(label, time, beat_sync) {
        return { beat_text: "", label: label, timecode: "", extra_text: "", id: 0, time: time, beat_sync: beat_sync };
    }

    function make() {
        return createTemporaryObject(strip_component, test_case).strip;
    }

    function marker_layer(strip) { return findChild(strip, "DeckViewPartA"); }
    function drawn(strip) { return marker_layer(strip).drawn_markers(); }
    function drawn_of(strip, kind) { return drawn(strip).filter(m => m.kind === kind); }
    function feed_marker(strip, i) { return drawn_of(strip, "feed")[i]; }
    function program_marker(strip, i) { return drawn_of(strip, "program")[i]; }

    // Every item under `item`, itself included.
    function item_count(item) {
        let count = 1;
        for (let i = 0; i < item.children.length; ++i)
            count += item_count(item.children[i]);
        return count;
    }

    function test_reads_its_decks_view_range_and_feed_cues() {
        cue_models.set_track_cues(1, [cue("Drop", 101, true)]); // qmllint disable unqualified
        const strip = make();
        compare([strip.view_centre, strip.view_span], [centre, span]);
        compare(strip.markers_shown, true);
        compare(strip.feed_cue_markers.count, 1);
        const layer = marker_layer(strip);
        compare(layer, strip.marker_layer);
        compare([layer.x, layer.y, layer.width, layer.height, layer.clip], [0, 0, 800, 64, true]);
        compare(layer.feed_cues, strip.feed_cue_markers);
        compare(layer.program_cues, program_cues);
        compare([layer.view_centre, layer.view_span, layer.shown], [centre, span, true]);
        compare(layer.feed_count, 1);
        compare(drawn(strip).length, 1);
        compare(feed_marker(strip, 0).x, 480);
    }

    function test_marker_position_data() {
        return [
            { tag: "at the centre", offset: 0, x: 400, shown: true },
            { tag: "left edge", offset: -5, x: 0, shown: true },
            { tag: "right edge, cut by the clip", offset: 5, x: 800, shown: true },
            { tag: "40 px left of the strip stays alive", offset: -5.5, x: -40, shown: true },
            { tag: "50 px left of the strip", offset: -5.625, x: -50, shown: true },
            { tag: "exactly 100 px left is gone", offset: -6.25, x: -100, shown: false },
            { tag: "120 px left is gone", offset: -6.5, x: -120, shown: false },
            { tag: "99 px right of the strip", offset: 6.2375, x: 899, shown: true },
            { tag: "exactly 100 px right is gone", offset: 6.25, x: 900, shown: false },
        ];
    }

    function test_marker_position(data) {
        cue_models.set_track_cues(1, [cue("Feed", centre + data.offset, false)]); // qmllint disable unqualified
        program_cues.append(cue("Mine", centre + data.offset, false));
        const strip = make();
        const layer = marker_layer(strip);
        fuzzyCompare(layer.marker_x(centre + data.offset), data.x, 0.01);
        compare(drawn(strip).length, data.shown ? 2 : 0);
        if (!data.shown)
            return;
        for (const marker of [feed_marker(strip, 0), program_marker(strip, 0)]) {
            fuzzyCompare(marker.x, data.x, 0.01);
            const l = marker.line;
            fuzzyCompare(l.x, data.x, 0.01);
            compare([l.y, l.width, l.height], [0, 2, 64], "a 2 px line as high as the strip");
        }
    }

    function test_markers_follow_the_view_range() {
        program_cues.append(cue("Mine", 102, false));
        const strip = make();
        compare(program_marker(strip, 0).x, 560);
        WindowGlobals.app_bridge.decks[1].show_view_range(102, 20);
        compare(program_marker(strip, 0).x, 400);
        strip.width = 400;
        compare(program_marker(strip, 0).x, 200);
        compare(program_marker(strip, 0).tag.x, 200, "the tag moves with its line");
    }

    function test_colours_data() {
        return [
            { tag: "feed hot cue", feed: true, flag: true, line: "#bf57d957", chip: "#d857d957" },
            { tag: "feed cue point", feed: true, flag: false, line: "#bfd95757", chip: "#d8d95757" },
            { tag: "program cue", feed: false, flag: false, line: "#bfe1e1e1", chip: "#d8e1e1e1" },
            { tag: "beat-synced program cue stays grey", feed: false, flag: true, line: "#bfe1e1e1", chip: "#d8e1e1e1" },
        ];
    }

    function test_colours(data) {
        if (data.feed)
            cue_models.set_track_cues(1, [cue("A", 100, data.flag)]);
        else
            program_cues.append(cue("A", 100, data.flag));
        const strip = make();
        const marker = data.feed ? feed_marker(strip, 0) : program_marker(strip, 0);
        compare(marker.line_color, data.line);
        compare(marker.tag_color, data.chip);
        compare(marker.name, data.feed ? "DeckViewPartB" : "DeckViewPartC");
        compare(marker.tag_name, data.feed ? "DeckViewPartE" : "DeckViewPartD");
        // As drawn: the line's colour at 75 % over the black behind, the tag's at 85 %.
        waitForRendering(strip);
        const frame = grabImage(strip);
        const line = frame.pixel(400, 40);
        const want_line = Qt.color(data.line);
        fuzzyCompare(line.r, want_line.r * want_line.a, 0.02, "line red");
        fuzzyCompare(line.g, want_line.g * want_line.a, 0.02, "line green");
        const chip = frame.pixel(402, 0);
        const want_chip = Qt.color(data.chip);
        fuzzyCompare(chip.r, want_chip.r * want_chip.a, 0.02, "tag red");
        fuzzyCompare(chip.g, want_chip.g * want_chip.a, 0.02, "tag green");
    }

    function test_hot_cue_flag_switches_colour_at_once() {
        cue_models.set_track_cues(1, [cue("A", 100, false)]); // qmllint disable unqualified
        const strip = make();
        compare(feed_marker(strip, 0).line_color, "#bfd95757");
        verify(strip.feed_cue_markers.set(0, cue("A", 100, true)));
        compare(feed_marker(strip, 0).line_color, "#bf57d957");
        compare(feed_marker(strip, 0).tag_color, "#d857d957");
    }

    function test_tag_geometry_and_text() {
        program_cues.append(cue("Verse 2", 100, false));
        const strip = make();
        const layer = marker_layer(strip);
        const marker = program_marker(strip, 0);
        compare(marker.label, "Verse 2");
        compare(marker.text_drawn, true);
        const chip = marker.tag;
        const text = marker.text;
        compare([chip.x, chip.y], [400, 0], "hangs right of the line at the top");
        compare([text.x, text.y], [403, 1], "3 px in from the tag's left, 1 px down");
        compare(chip.width, text.width + 6);
        compare(chip.height, text.height + 2);
        // The text's natural size, as a QML Text of the same font has it.
        const reference = createTemporaryObject(text_component, test_case, { text: "Verse 2" });
        reference.font.pixelSize = 10;
        compare([text.width, text.height], [reference.implicitWidth, reference.implicitHeight], "natural size");
        compare(layer.tag_pixel_size, 10);
        compare(layer.tag_font_weight, 600);
        compare(String(layer.tag_text_color), "#141414");
        // Dark text inside the grey tag, none under its padding.
        waitForRendering(strip);
        const frame = grabImage(strip);
        let dark = 0;
        for (let y = 1; y < 1 + text.height; ++y) {
            for (let x = 403; x < 403 + text.width; ++x) {
                if (frame.pixel(x, y).r < 0.35)
                    ++dark;
            }
        }
        verify(dark > 10, "the label's glyphs are drawn: " + dark);
        const padding = frame.pixel(402, Math.floor(text.height / 2) + 1);
        verify(padding.r > 0.6, "the tag's grey left of the text: " + padding);
    }

    function test_tag_font_follows_the_ui_scale_with_a_floor() {
        program_cues.append(cue("A", 100, false));
        const strip = make();
        const layer = marker_layer(strip);
        const height_at = size => {
            const reference = createTemporaryObject(text_component, test_case, { text: "A" });
            reference.font.pixelSize = size;
            return reference.implicitHeight;
        };
        WindowGlobals.ui_scale.scale = 0.55;
        compare(layer.tag_pixel_size, 8, "not 5.5");
        compare(program_marker(strip, 0).text.height, height_at(8));
        WindowGlobals.ui_scale.scale = 1.5;
        compare(layer.tag_pixel_size, 15);
        compare(program_marker(strip, 0).text.height, height_at(15));
        WindowGlobals.ui_scale.scale = 1.25;
        compare(layer.tag_pixel_size, 13, "12.5 rounds as a QML font's pixelSize does");
    }

    function test_empty_label_draws_only_the_line() {
        cue_models.set_track_cues(1, [cue("", 100, true)]); // qmllint disable unqualified
        const strip = make();
        const marker = feed_marker(strip, 0);
        compare(marker.line.width, 2);
        compare(marker.tag, null);
        compare(marker.text, null);
        compare(marker.text_drawn, false);
        waitForRendering(strip);
        const frame = grabImage(strip);
        compare(frame.pixel(403, 5), Qt.color("#000000"), "no tag right of the line");
    }

    function test_no_markers_without_a_span() {
        cue_models.set_track_cues(1, [cue("A", 0, true)]); // qmllint disable unqualified
        program_cues.append(cue("B", 0, false));
        WindowGlobals.app_bridge.decks[1].show_view_range(0, 0);
        const strip = make();
        const layer = marker_layer(strip);
        compare(strip.markers_shown, false);
        compare(layer.shown, false);
        compare(drawn(strip).length, 0, "nothing is drawn");
        waitForRendering(strip);
        compare(layer.node_count, 0, "and the layer holds no nodes");
        WindowGlobals.app_bridge.decks[1].show_view_range(0, 10);
        compare(layer.shown, true);
        compare(feed_marker(strip, 0).x, 400);
    }

    function test_setting_off_drops_and_recreates_every_row() {
        cue_models.set_track_cues(1, [cue("A", 99, true), cue("B", 101, false)]); // qmllint disable unqualified
        program_cues.append(cue("C", 100, false));
        const strip = make();
        const layer = marker_layer(strip);
        waitForRendering(strip);
        verify(layer.node_count > 0);
        WindowGlobals.app_bridge.waveform_cues = false;
        compare(layer.shown, false);
        compare(drawn(strip).length, 0);
        tryCompare(layer, "node_count", 0);
        compare(layer.cached_labels, 0, "the label textures go with the markers");
        WindowGlobals.app_bridge.waveform_cues = true;
        compare(drawn_of(strip, "feed").length, 2);
        compare(drawn_of(strip, "program").length, 1);
        compare(feed_marker(strip, 1).x, 480);
    }

    function test_deck_numbers_without_a_row_show_nothing_data() {
        return [ { tag: "deck 0", deck: 0 }, { tag: "deck -3", deck: -3 }, { tag: "deck 7", deck: 7 },
                 { tag: "lowest int", deck: -2147483648 } ];
    }

    function test_deck_numbers_without_a_row_show_nothing(data) {
        cue_models.set_track_cues(1, [cue("A", 100, true)]); // qmllint disable unqualified
        const strip = make();
        strip.deck_number = data.deck;
        compare([strip.view_centre, strip.view_span], [0, 0]);
        compare(strip.feed_cue_markers, null, "no feed cue model");
        compare(marker_layer(strip).feed_cues, null);
        compare(marker_layer(strip).shown, false);
        compare(drawn(strip).length, 0);
    }

    function test_rows_follow_model_changes() {
        const strip = make();
        const layer = marker_layer(strip);
        compare(layer.feed_count, 0);
        cue_models.set_track_cues(1, [cue("A", 99, true), cue("B", 100, false), cue("C", 101, false)]); // qmllint disable unqualified
        compare(layer.feed_count, 3, "rows replaced in place");
        compare(drawn_of(strip, "feed").map(m => m.label), ["A", "B", "C"]);
        verify(cue_models.replace_track_cues_model(1, [cue("New", 104, false)]));
        compare(layer.feed_count, 1, "a new model for the deck's row");
        compare(feed_marker(strip, 0).x, 720);
        compare(feed_marker(strip, 0).label, "New");
        program_cues.append(cue("P", 100, false));
        compare(layer.program_count, 1);
        compare(program_marker(strip, 0).label, "P");
        program_cues.setProperty(0, "label", "Renamed");
        compare(program_marker(strip, 0).label, "Renamed");
        program_cues.remove(0);
        compare(layer.program_count, 0);
        compare(drawn_of(strip, "program").length, 0);
    }

    function test_program_cues_lie_on_top_of_feed_cues() {
        cue_models.set_track_cues(1, [cue("Feed 1", 100, true), cue("Feed 2", 100, true)]); // qmllint disable unqualified
        program_cues.append(cue("Mine", 100, false));
        const strip = make();
        const order = drawn(strip).map(m => m.kind + " " + m.row);
        compare(order, ["feed 0", "feed 1", "program 0"], "later rows on top, program cues over feed cues");
        // As drawn: two green tags over black, then the grey one over them (not the other way round).
        waitForRendering(strip);
        const chip = grabImage(strip).pixel(402, 0);
        const over = (below, colour) => {
            const c = Qt.color(colour);
            return [c.r * c.a + below[0] * (1 - c.a), c.g * c.a + below[1] * (1 - c.a)];
        };
        const expected = over(over(over([0, 0], "#d857d957"), "#d857d957"), "#d8e1e1e1");
        fuzzyCompare(chip.r, expected[0], 0.02, "grey on top: " + chip);
        fuzzyCompare(chip.g, expected[1], 0.02, "grey on top: " + chip);
    }

    function test_rows_out_of_time_order_are_found() {
        // A model not sorted by time: each in-band cue is still found, and drawn in row order.
        cue_models.set_track_cues(1, [cue("Late", 104, false), cue("Far", 500, false), cue("Early", 96, true), cue("Mid", 100, false)]); // qmllint disable unqualified
        const strip = make();
        compare(drawn(strip).map(m => m.label), ["Late", "Early", "Mid"]);
        compare(drawn(strip).map(m => m.row), [0, 2, 3]);
    }

    function test_drawing_is_cut_at_the_strip_edges() {
        // Tag of a cue 40 px left of the strip reaches in; a cue on the right edge draws nothing inside.
        cue_models.set_track_cues(1, [cue("A long cue name", centre - 5.5, false), cue("Edge", centre + 5, true)]); // qmllint disable unqualified
        program_cues.append(cue("", centre, false));
        const strip = make();
        waitForRendering(strip);
        const frame = grabImage(strip);
        const chip = frame.pixel(1, 5);
        verify(chip.r > 0.6 && chip.g < 0.6, "the red chip shows at the left edge: " + chip);
        const centre_line = frame.pixel(400, 40);
        fuzzyCompare(centre_line.r, 0.75 * 0xe1 / 255, 0.02, "grey line at 75 % over black");
        compare(frame.pixel(799, 40), Qt.color("#000000"), "nothing of the right-edge cue inside");
        compare(frame.pixel(799, 5), Qt.color("#000000"), "nor of its tag");
        compare(frame.pixel(200, 40), Qt.color("#000000"));
    }

    function test_ten_thousand_cues_draw_only_the_band() {
        // One cue a second over 10,000 s, both models; the strip shows 10 s around 5,000 s.
        const feed = [];
        for (let i = 0; i < 10000; ++i)
            feed.push(cue("Cue " + i, i, i % 2 === 0));
        cue_models.set_track_cues(1, feed); // qmllint disable unqualified
        for (let i = 0; i < 10000; ++i)
            program_cues.append(cue("Mine " + i, i + 0.5, false));
        WindowGlobals.app_bridge.decks[1].show_view_range(5000, 10);
        const strip = make();
        const layer = marker_layer(strip);
        compare([layer.feed_count, layer.program_count], [10000, 10000]);
        // In band: x in (-100, 900), so times in (4993.75, 5006.25).
        const in_band = [];
        for (let i = 0; i < 10000; ++i) {
            for (const t of [i, i + 0.5]) {
                const x = layer.marker_x(t);
                if (x > -100 && x < 900)
                    in_band.push(t);
            }
        }
        const markers = drawn(strip);
        compare(markers.length, in_band.length);
        compare(markers.length, 25);
        compare(markers.filter(m => m.kind === "feed").map(m => m.time), in_band.filter(t => t % 1 === 0));
        compare(markers.filter(m => m.kind === "program").map(m => m.time), in_band.filter(t => t % 1 !== 0));
        for (const m of markers)
            verify(m.x > -100 && m.x < 900, m.label + " at " + m.x);
        // No item per cue: the strip and its layer are all, and the layer's nodes grow with the band only.
        compare(item_count(strip), 2);
        waitForRendering(strip);
        verify(layer.node_count > 0);
        verify(layer.node_count <= 1 + 4 * in_band.length, "nodes: " + layer.node_count);
        verify(layer.cached_labels <= in_band.length, "labels: " + layer.cached_labels);
        // A view change lays out and rebuilds once; a frame with nothing changed rebuilds nothing.
        const rebuilds = layer.rebuild_count;
        WindowGlobals.app_bridge.decks[1].show_view_range(7000, 10);
        tryVerify(() => layer.rebuild_count === rebuilds + 1);
        compare(drawn(strip)[0].label, "Cue 6994");
        const after = layer.rebuild_count;
        strip.parent.children[0].color = "#010101"; // another item's change draws a frame
        waitForRendering(strip);
        wait(50);
        compare(layer.rebuild_count, after, "no rebuild without a change");
        verify(layer.node_count <= 1 + 4 * 25);
    }

    function test_model_bursts_are_read_once_a_frame() {
        const strip = make();
        const layer = marker_layer(strip);
        waitForRendering(strip);
        const layouts = layer.layout_count;
        for (let i = 0; i < 200; ++i)
            program_cues.append(cue("Burst " + i, 95 + i * 0.05, false));
        compare(layer.layout_count, layouts, "nothing done per change");
        tryVerify(() => layer.layout_count > layouts);
        verify(layer.layout_count <= layouts + 2, "one layout for the burst: " + (layer.layout_count - layouts));
        compare(drawn_of(strip, "program").length, 200);
    }
}
