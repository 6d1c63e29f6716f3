// MarkerStrip: cue times mapped into the deck's view range, colours per kind, tags, clipping and hiding.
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
    function feed_marker(strip, i) { return findChild(strip, "feed_markers").itemAt(i); }
    function program_marker(strip, i) { return findChild(strip, "program_markers").itemAt(i); }
    function line(marker) { return findChild(marker, "cue_line"); }
    function tag(marker) { return findChild(marker, marker.tag_name).item; }

    function test_reads_its_decks_view_range_and_feed_cues() {
        cue_models.set_track_cues(1, [cue("Drop", 101, true)]); // qmllint disable unqualified
        const strip = make();
        compare([strip.view_centre, strip.view_span], [centre, span]);
        compare(strip.markers_shown, true);
        compare(strip.feed_cue_markers.count, 1);
        const clip = marker_layer(strip).item;
        compare([clip.x, clip.y, clip.width, clip.height, clip.clip], [0, 0, 800, 64, true]);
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
        for (const marker of [feed_marker(strip, 0), program_marker(strip, 0)]) {
            fuzzyCompare(marker.x, data.x, 0.01);
            compare(marker.y, 0);
            compare(marker.visible, data.shown);
            const l = line(marker);
            compare([l.x, l.y, l.width, l.height], [0, 0, 2, 64], "a 2 px line as high as the strip");
        }
    }

    function test_markers_follow_the_view_range() {
        program_cues.append(cue("Mine", 102, false));
        const strip = make();
        const marker = program_marker(strip, 0);
        compare(marker.x, 560);
        WindowGlobals.app_bridge.decks[1].show_view_range(102, 20);
        compare(marker.x, 400);
        strip.width = 400;
        compare(marker.x, 200);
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
        compare(String(line(marker).color), data.line);
        compare(String(tag(marker).color), data.chip);
        compare(marker.tag_name, data.feed ? "DeckViewPartE" : "DeckViewPartD");
    }

    function test_hot_cue_flag_switches_colour_at_once() {
        cue_models.set_track_cues(1, [cue("A", 100, false)]); // qmllint disable unqualified
        const strip = make();
        const marker = feed_marker(strip, 0);
        compare(String(line(marker).color), "#bfd95757");
        verify(strip.feed_cue_markers.set(0, cue("A", 100, true)));
        compare(String(line(marker).color), "#bf57d957");
        compare(String(tag(marker).color), "#d857d957");
    }

    function test_tag_geometry_and_text() {
        program_cues.append(cue("Verse 2", 100, false));
        const strip = make();
        const chip = tag(program_marker(strip, 0));
        const text = findChild(chip, "cue_tag_text");
        compare(text.text, "Verse 2");
        compare([chip.x, chip.y], [0, 0], "hangs right of the line at the top");
        compare([text.x, text.y], [3, 1]);
        compare(chip.width, text.width + 6);
        compare(chip.height, text.height + 2);
        compare([text.width, text.height], [text.implicitWidth, text.implicitHeight], "natural size");
        compare(text.font.pixelSize, 10);
        compare(text.font.weight, 600);
        compare(String(text.color), "#141414");
    }

    function test_tag_font_follows_the_ui_scale_with_a_floor() {
        program_cues.append(cue("A", 100, false));
        const strip = make();
        const text = findChild(tag(program_marker(strip, 0)), "cue_tag_text");
        WindowGlobals.ui_scale.scale = 0.55;
        compare(text.font.pixelSize, 8, "not 5.5");
        WindowGlobals.ui_scale.scale = 1.5;
        compare(text.font.pixelSize, 15);
    }

    function test_empty_label_draws_only_the_line() {
        cue_models.set_track_cues(1, [cue("", 100, true)]); // qmllint disable unqualified
        const strip = make();
        const marker = feed_marker(strip, 0);
        verify(line(marker) !== null);
        compare(tag(marker), null);
    }

    function test_no_markers_without_a_span() {
        cue_models.set_track_cues(1, [cue("A", 0, true)]); // qmllint disable unqualified
        program_cues.append(cue("B", 0, false));
        WindowGlobals.app_bridge.decks[1].show_view_range(0, 0);
        const strip = make();
        compare(strip.markers_shown, false);
        compare(marker_layer(strip).item, null, "the whole marker layer is dropped");
        WindowGlobals.app_bridge.decks[1].show_view_range(0, 10);
        verify(marker_layer(strip).item !== null);
        compare(feed_marker(strip, 0).x, 400);
    }

    function test_setting_off_drops_and_recreates_every_row() {
        cue_models.set_track_cues(1, [cue("A", 99, true), cue("B", 101, false)]); // qmllint disable unqualified
        program_cues.append(cue("C", 100, false));
        const strip = make();
        WindowGlobals.app_bridge.waveform_cues = false;
        compare(marker_layer(strip).item, null);
        WindowGlobals.app_bridge.waveform_cues = true;
        compare(findChild(strip, "feed_markers").count, 2);
        compare(findChild(strip, "program_markers").count, 1);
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
        compare(marker_layer(strip).item, null);
    }

    function test_rows_follow_model_changes() {
        const strip = make();
        compare(findChild(strip, "feed_markers").count, 0);
        cue_models.set_track_cues(1, [cue("A", 99, true), cue("B", 100, false), cue("C", 101, false)]); // qmllint disable unqualified
        compare(findChild(strip, "feed_markers").count, 3, "rows replaced in place");
        verify(cue_models.replace_track_cues_model(1, [cue("New", 104, false)]));
        compare(findChild(strip, "feed_markers").count, 1, "a new model for the deck's row");
        compare(feed_marker(strip, 0).x, 720);
        program_cues.append(cue("P", 100, false));
        compare(findChild(strip, "program_markers").count, 1);
        program_cues.remove(0);
        compare(findChild(strip, "program_markers").count, 0);
    }

    function test_program_cues_lie_on_top_of_feed_cues() {
        cue_models.set_track_cues(1, [cue("Feed 1", 100, true), cue("Feed 2", 100, true)]); // qmllint disable unqualified
        program_cues.append(cue("Mine", 100, false));
        const strip = make();
        const children = marker_layer(strip).item.children;
        const order = m => Array.prototype.indexOf.call(children, m);
        verify(order(feed_marker(strip, 0)) < order(feed_marker(strip, 1)), "later rows on top");
        verify(order(feed_marker(strip, 1)) < order(program_marker(strip, 0)), "program cues over feed cues");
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
}
