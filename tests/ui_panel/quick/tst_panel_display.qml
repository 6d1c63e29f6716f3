// Both panel forms show their deck's row of the bridge: texts, beat, level border, progress shade, pickers, cues, sizes.
import QtQuick
import QtTest
import Quillmarsh.Panel
import Quillmarsh.Ui
import "deck_data.js" as DeckData

TestCase {
    id: test_case
    name: "PanelDisplay"
    width: 1200
    height: 900
    visible: true
    when: windowShown

    Component { id: grid_component; GridHost {} }
    Component { id: compact_component; CompactHost {} }
    Component { id: bare_grid_component; DeckPanel { width: 600; height: 300 } }
    Component { id: bare_compact_component; DeckPanelCompact { width: 1000; height: 130 } }

    function init() {
        DeckData.fill(WindowGlobals.app_bridge, fixture, 6); // qmllint disable unqualified
        WindowGlobals.ui_scale.scale = 1;
        WindowGlobals.ui_scale.height = 900;
        WindowGlobals.style_palette.dark = true;
    }

    function forms() {
        return [["grid", grid_component], ["compact", compact_component]];
    }

    function text_of(panel, name) {
        return findChild(panel, name).text;
    }

    function test_unbound_panels_show_their_defaults() {
        for (const component of [bare_grid_component, bare_compact_component]) {
            const panel = createTemporaryObject(component, test_case);
            compare(text_of(panel, "title_text"), "hfhdsuihfdiufdishlfudi");
            compare(text_of(panel, "readout_text"), "00:00:00:00");
            compare(text_of(panel, "bpm_text"), "--.-- BPM");
            compare(text_of(panel, "offset_text_view"), "");
            compare(findChild(panel, "source_picker").option_count, 2);
            compare(findChild(panel, "source_picker").option_text(1), "192.168.1.1");
            const numbers = findChild(panel, "number_picker");
            compare(numbers.option_count, 12);
            compare([numbers.option_text(0), numbers.option_text(11)], ["1", "12"]);
            compare(numbers.current_index, -1, "no source deck before the host binds one");
        }
    }

    function test_rows_of_the_bridge_are_shown() {
        for (const [form, component] of forms()) {
            for (const deck of [1, 4]) {
                const row = deck - 1;
                DeckData.fill(WindowGlobals.app_bridge, fixture, 6);
                const panel = createTemporaryObject(component, test_case, { deck_number: deck }).panel;
                const what = form + " deck " + deck;
                compare(text_of(panel, "title_text"), DeckData.title(row), what);
                compare(text_of(panel, "readout_text"), DeckData.time_text(row), what);
                compare(text_of(panel, "offset_text_view"), DeckData.offset(row), what);
                compare(text_of(panel, "bpm_text"), DeckData.bpm(row).toFixed(2) + " BPM", what);
                compare(findChild(panel, "beat_indicator").lit, DeckData.beat(row), what);
                const header = findChild(panel, "deck_header");
                compare([header.deck_number, findChild(header, "number_text").text], [deck, String(deck)], what);
                const source = findChild(panel, "source_picker");
                compare(source.current_text, DeckData.kAddresses[row % 4], what);
                compare(findChild(panel, "number_picker").current_text, String(deck), what);
                compare(findChild(panel, "cue_markers").cue_markers, WindowGlobals.app_bridge.decks[row].cues, what);

                // A new value written into the row shows at once.
                WindowGlobals.app_bridge.decks[row].time_text = "00:00:42:07";
                WindowGlobals.app_bridge.decks[row].beat = 3;
                WindowGlobals.app_bridge.decks[row].bpm = 0;
                WindowGlobals.app_bridge.decks[row].title = "Replaced";
                WindowGlobals.app_bridge.decks[row].source_address_index = 3;
                compare(text_of(panel, "readout_text"), "00:00:42:07", what);
                compare(findChild(panel, "beat_indicator").lit, 3, what);
                compare(text_of(panel, "bpm_text"), "--.-- BPM", what);
                compare(text_of(panel, "title_text"), "Replaced", what);
                compare(source.current_text, "10.0.0.7", what);
            }
        }
    }

    function test_bpm_texts() {
        const cases = [[0, "--.-- BPM"], [-5, "--.-- BPM"], [NaN, "--.-- BPM"], [128, "128.00 BPM"],
                       [127.999, "128.00 BPM"], [0.004, "0.00 BPM"], [127.53, "127.53 BPM"]];
        const panel = createTemporaryObject(bare_grid_component, test_case);
        for (const [bpm, text] of cases) {
            panel.bpm = bpm;
            compare(text_of(panel, "bpm_text"), text, "bpm " + bpm);
        }
    }

    function test_level_sets_the_border_alpha() {
        const cases = [[0, 0], [0.5, 127], [1.0, 255], [1.2, 255], [-0.3, 0], [NaN, 0]];
        for (const component of [bare_grid_component, bare_compact_component]) {
            const panel = createTemporaryObject(component, test_case);
            const bar = findChild(panel, "info_bar");
            compare(bar.border.width, 2);
            for (const [level, alpha] of cases) {
                panel.level = level;
                const colour = bar.border.color;
                compare([Math.round(colour.r * 255), Math.round(colour.g * 255), Math.round(colour.b * 255),
                         Math.round(colour.a * 255)], [255, 64, 64, alpha], "level " + level);
            }
        }
    }

    function test_progress_shades_the_played_part() {
        const panel = createTemporaryObject(bare_grid_component, test_case);
        const strip = findChild(panel, "overview_strip");
        const shade = findChild(panel, "played_shade");
        tryVerify(() => strip.width > 0);
        for (const [progress, share] of [[0.25, 0.25], [1.5, 1], [-0.2, 0], [NaN, 0]]) {
            panel.progress = progress;
            compare(shade.width, strip.width * share, "progress " + progress);
        }
        compare(String(shade.color), "#7f000000");
    }

    function test_grid_overview_follows_the_window_height() {
        const panel = createTemporaryObject(bare_grid_component, test_case);
        const strip = findChild(panel, "overview_strip");
        for (const [height, strip_height] of [[620, 0], [720, 9], [820, 18], [2000, 18], [500, 0]]) {
            WindowGlobals.ui_scale.height = height;
            compare(panel.overview_height, strip_height, "window " + height);
            compare(strip.visible, strip_height > 0);
            tryCompare(findChild(panel, "overview_row"), "height", strip_height);
        }
    }

    function test_compact_overview_follows_height_and_deck_count() {
        const panel = createTemporaryObject(bare_compact_component, test_case);
        const row = findChild(panel, "overview_row");
        const cases = [[4, 900, 0], [4, 1010, 9], [4, 1120, 18], [6, 970, 0], [6, 1135, 9], [6, 1300, 18]];
        for (const [decks, height, strip_height] of cases) {
            WindowGlobals.app_bridge.deck_count = decks;
            WindowGlobals.ui_scale.height = height;
            const what = decks + " decks at " + height;
            compare(panel.overview_height, strip_height, what);
            tryCompare(row, "height", strip_height > 0 ? strip_height + 10 : 0, 1000, what);
        }
        WindowGlobals.app_bridge.deck_count = 6;
        WindowGlobals.ui_scale.height = 1120;
        fuzzyCompare(panel.overview_height, 150 / 330 * 18, 1e-9);
        WindowGlobals.app_bridge.two_decks_mode = true;
        WindowGlobals.ui_scale.height = 1010;
        compare(panel.overview_height, 9, "two decks use the thresholds of four");
        WindowGlobals.app_bridge.two_decks_mode = false;
    }

    function test_grid_layout_cells() {
        const panel = createTemporaryObject(bare_grid_component, test_case);
        const waveform = findChild(panel, "waveform_row");
        tryCompare(waveform, "height", 110);
        const zoom = findChild(panel, "zoom_in_button");
        compare([zoom.width, zoom.height], [40, 100 / 3]);
        compare(findChild(panel, "reload_button").width, 90);
        compare(findChild(panel, "bpm_text").width, 110);
        compare(findChild(panel, "time_readout").width, 130);
        compare(findChild(panel, "side_column").width >= 160, true);
        verify(findChild(findChild(panel, "zoom_reset_button"), "icon"), "the reset button shows its icon");
        compare(findChild(findChild(panel, "zoom_reset_button"), "label"), null, "and no text");
        compare(String(findChild(findChild(panel, "rec_cue_button"), "face").color), "#5c2a28");
    }

    function test_compact_layout_cells() {
        const panel = createTemporaryObject(bare_compact_component, test_case);
        const header = findChild(panel, "deck_header");
        tryCompare(header, "width", 100);
        compare(findChild(panel, "main_column").width, 900);
        compare(findChild(panel, "picker_row").width, 200);
        compare(findChild(panel, "bpm_text").width, 110);
        verify(findChild(panel, "offset_area").width <= 90);
        compare(findChild(panel, "time_readout").width, 130);
        const bar = findChild(panel, "info_bar");
        verify(bar.height >= 40 && bar.height <= 60, "bar height " + bar.height);
        compare(findChild(panel, "beat_row").height, 15);
        compare(findChild(panel, "beat_indicator").height, 10);
        const waveform = findChild(panel, "waveform_background");
        compare(panel.waveform_view_height, findChild(panel, "waveform_row").height - 20);
        compare(waveform.height, panel.waveform_view_height);
    }

    function test_texts_follow_the_colour_scheme() {
        for (const component of [bare_grid_component, bare_compact_component]) {
            const panel = createTemporaryObject(component, test_case);
            panel.level = 1;
            WindowGlobals.style_palette.dark = false;
            for (const name of ["title_text", "bpm_text", "offset_text_view"])
                compare(String(findChild(panel, name).color), "#e6000000", name);
            compare(findChild(panel, "info_bar").border.color, Qt.rgba(1, 64 / 255, 64 / 255, 1));
            WindowGlobals.style_palette.dark = true;
            compare(String(findChild(panel, "title_text").color), "#ffffff");
        }
    }

    function test_view_size_is_reported_into_the_deck_row() {
        for (const [form, component] of forms()) {
            const host = createTemporaryObject(component, test_case, { deck_number: 3 });
            const panel = host.panel;
            tryVerify(() => panel.waveform_view_width > 0);
            const written = () => WindowGlobals.app_bridge.decks[2].view_size;
            tryVerify(() => written().width === panel.waveform_view_width, 1000, form);
            compare(written().height, panel.waveform_view_height, form);
            const before = panel.waveform_view_width;
            host.width -= 100;
            tryVerify(() => panel.waveform_view_width !== before, 1000, form + " resized");
            compare([written().width, written().height], [panel.waveform_view_width, panel.waveform_view_height], form);
        }
        // An unbound panel (deck 0) writes no row.
        WindowGlobals.app_bridge.decks[0].report_view_size(1, 1);
        createTemporaryObject(bare_grid_component, test_case);
        wait(50);
        compare(WindowGlobals.app_bridge.decks[0].view_size.width, 1);
    }

    function test_cue_rows_follow_the_deck_cue_model() {
        const panel = createTemporaryObject(grid_component, test_case, { deck_number: 2 }).panel;
        const list = findChild(panel, "cue_list");
        tryCompare(list.row_view, "content_height", DeckData.cues(1).length * 30);
        const rows = () => findChildren(list, "DeckPanelPartA").filter(row => row.visible).sort((a, b) => a.y - b.y);
        // Only the rows in sight have a delegate, once the panel's layout has given the list its height.
        tryVerify(() => list.row_view.height > 0, 1000, "the panel lays out its cue list");
        const in_sight = Math.min(3, Math.ceil(list.row_view.height / 30));
        tryVerify(() => rows().length === in_sight, 1000, "delegates for " + in_sight + " rows");
        compare([rows()[0].label, rows()[0].timecode, rows()[0].beat_text], ["Cue 2.1", "00:00:30:00", "1.00"]);
        // Scrolled to the end, the last row has its delegate, and its texts follow its record.
        list.row_view.flickable.contentY = Math.max(list.row_view.content_height - list.row_view.height, 0);
        const last = () => rows().find(row => row.y === 60);
        tryVerify(() => last() !== undefined);
        compare(last().label, "Cue 2.3");
        fixture.set_cue_label(1, 2, "Drop");
        compare(last().label, "Drop");
        fixture.set_cues(1, []);
        tryCompare(list.row_view, "content_height", 0);
        tryVerify(() => rows().length === 0);
    }

    function findChildren(item, name) {
        const found = [];
        const walk = node => {
            const children = node.children || [];
            for (let i = 0; i < children.length; ++i) {
                const child = children[i];
                if (child.objectName === name)
                    found.push(child);
                walk(child);
            }
        };
        walk(item);
        return found;
    }
}
