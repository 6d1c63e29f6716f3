// Main window geometry: top bar, header parts, mixer row and deck area at several sizes, grid and stacked.
import QtQuick
import QtTest
import Quillmarsh.Main
import Quillmarsh.Panel
import Quillmarsh.Ui
import "MainTestSupport.js" as T

TestCase {
    id: test_case
    name: "MainWindowGeometry"
    width: 2000
    height: 1200
    visible: true
    when: windowShown

    Component {
        id: content_component
        MainWindowContent {}
    }

    FontMetrics { id: metrics }
    Text { id: height_probe; visible: false }

    // The natural width a text element takes: its advance, plus the whole-pixel overhang of a
    // last glyph that reaches past its advance (a negative right bearing, as the hinted font gives it).
    function text_width(text, pixel_size, family) {
        metrics.font.family = family !== undefined ? family : Qt.application.font.family; // qmllint disable type
        metrics.font.pixelSize = pixel_size;
        const last = text[text.length - 1];
        const glyph = metrics.tightBoundingRect(last);
        return metrics.advanceWidth(text) + Math.max(0, Math.round(glyph.x + glyph.width - metrics.advanceWidth(last)));
    }

    function text_height(text, pixel_size) {
        height_probe.font.pixelSize = pixel_size;
        height_probe.text = text;
        return height_probe.implicitHeight;
    }

    function init() {
        WindowGlobals.app_bridge.deck_count = 4;
        WindowGlobals.app_bridge.two_decks_mode = false;
        WindowGlobals.app_bridge.on_air = false;
        WindowGlobals.app_bridge.live_deck = 0;
    }

    function set_decks(n) {
        WindowGlobals.app_bridge.two_decks_mode = n === 2;
        WindowGlobals.app_bridge.deck_count = n === 2 ? 4 : n;
    }

    function make(w, h, stacked) {
        const content = createTemporaryObject(content_component, test_case, { width: w, height: h, stacked_layout: stacked });
        verify(content);
        waitForRendering(content);
        return content;
    }

    function item(content, name) {
        const found = T.find(content, name);
        verify(found, name);
        return found;
    }

    function compare_rect(actual, expected, message) {
        for (let i = 0; i < 4; ++i)
            fuzzyCompare(actual[i], expected[i], 0.01, message + " [" + ["x", "y", "width", "height"][i] + "]");
    }

    function mixer_row_height(s) {
        return Math.max(30 * s, Math.ceil(text_height("Mixer:", 14 * s)));
    }

    // Vertical place of the deck area: below the top bar, the project bar (when shown) and the mixer row.
    function deck_area_top(s, wide) {
        const project_bar = wide ? 0 : 170 * s + 10;
        return 10 + 50 + 10 + project_bar + mixer_row_height(s) + 10;
    }

    function test_window_parts_data() {
        return [
            { tag: "720x480 grid 4", w: 720, h: 480, stacked: false, decks: 4 },
            { tag: "1200x900 grid 2", w: 1200, h: 900, stacked: false, decks: 2 },
            { tag: "1920x1080 grid 6", w: 1920, h: 1080, stacked: false, decks: 6 },
            { tag: "900x720 stacked 4", w: 900, h: 720, stacked: true, decks: 4 },
            { tag: "1200x900 stacked 6", w: 1200, h: 900, stacked: true, decks: 6 },
            { tag: "900x780 stacked 6", w: 900, h: 780, stacked: true, decks: 6 },
            { tag: "1200x900 stacked 2", w: 1200, h: 900, stacked: true, decks: 2 },
        ];
    }

    function test_window_parts(data) {
        set_decks(data.decks);
        const content = make(data.w, data.h, data.stacked);
        const W = data.w;
        const s = T.expected_scale(data.w, data.h);
        const wide = data.stacked && data.decks >= 5;
        fuzzyCompare(WindowGlobals.ui_scale.scale, s, 1e-9, "scale");
        compare(WindowGlobals.ui_scale.height, data.h);
        compare(content.wide_stacked, wide);
        compare(content.more_than_four_decks, data.decks > 4);
        compare(content.minimum_width, data.stacked ? 900 : 720);
        compare(content.minimum_height, wide ? 780 : data.stacked ? 720 : 480);

        // Top bar: On Air, spacer, logo in the padded row; the group over the middle 40 %.
        compare_rect(T.rect_in(item(content, "top_bar"), content), [0, 10, W, 50], "top bar");
        compare_rect(T.rect_in(item(content, "on_air_button"), content), [10, 10, 150, 50], "on air");
        compare_rect(T.rect_in(item(content, "logo"), content), [W - 250, 10, 240, 50], "logo");
        compare_rect(T.rect_in(item(content, "top_bar_spacer"), content), [170, 10, W - 430, 50], "spacer");
        compare_rect(T.rect_in(item(content, "MainWindowTopBarButtons"), content), [0.3 * W, 10, 0.4 * W, 50], "group");
        compare_rect(T.rect_in(item(content, "help_button"), content), [W - 30, 5, 25, 25], "help");
        const help_text = item(content, "help_text");
        fuzzyCompare(help_text.x, (25 - Math.ceil(text_width("?", 14))) / 2, 0.01);

        // Header: the project bar or the compact parts, never both.
        verify(T.find(content, "project_readout") !== null === !wide, "project bar");
        verify(T.find(content, "compact_readout") !== null === wide, "compact readout");
        verify(T.find(content, "compact_settings_button") !== null === wide, "cog in the group");
        verify(T.find(content, "compact_project_name_field") !== null === wide, "compact field");
        const mixer_row = item(content, "mixer_row");
        const row_h = mixer_row_height(s);
        if (!wide) {
            const bar = item(content, "MainWindowProjectBar");
            compare_rect(T.rect_in(bar, content), [0, 70, W, 170 * s], "project bar");
            compare_rect(T.rect_in(item(content, "layout_toggle_button"), bar), [W - 125, 0, 50, 50], "layout button");
            compare_rect(T.rect_in(item(content, "settings_button"), bar), [W - 65, 0, 50, 50], "settings button");
            const nominal = Math.min(Math.max(Math.min(0.19 * data.h, 0.16 * W), 70), 170);
            const readout = item(content, "project_readout");
            fuzzyCompare(readout.nominal_size, nominal, 1e-9);
            const digits = Math.round(Math.min(0.88 * nominal, 150));
            // As wide as its text at that size, but no wider than the room between the label block
            // (ending at 186) and the layout button (from W - 125), 10 clear of each, kept centred.
            const room = 2 * Math.min(W / 2 - 186, W / 2 - 125) - 20;
            const readout_w = Math.min(Math.max(0.1 * W, Math.ceil(text_width("00:00:00:00", digits, "7-Segment"))), room);
            compare_rect(T.rect_in(readout, bar), [Math.max(0, (W - readout_w) / 2), 0, readout_w, 170 * s], "readout");
            const label_h = Math.ceil(text_height("Project:", 12 * s));
            const block_top = (50 - (label_h + 2 + 26)) / 2;
            const block = item(content, "project_label_block");
            compare_rect(T.rect_in(block, bar), [10, 0, 176, 50], "label block");
            compare_rect(T.rect_in(item(content, "project_label"), block), [0, block_top, 176, label_h], "label");
            compare_rect(T.rect_in(item(content, "project_name_field"), block), [0, block_top + label_h + 2, 176, 26], "field");
            compare_rect(T.rect_in(mixer_row, content), [0, 70 + 170 * s + 10, W, row_h], "mixer row");
        } else {
            const readout_w = Math.max(0, 0.3 * W - 190);
            compare_rect(T.rect_in(item(content, "compact_readout"), item(content, "top_bar")), [170, 0, readout_w, 50], "compact readout");
            fuzzyCompare(item(content, "compact_readout").nominal_size, Math.min(Math.max(readout_w / 4.9, 20), 50), 1e-9);
            compare_rect(T.rect_in(mixer_row, content), [0, 70, W, row_h], "mixer row");
        }

        // Mixer row: optional compact cells, then the label at its measured width and the two pickers.
        let x = 15;
        if (wide) {
            const project_w = Math.ceil(text_width("Project:", 14 * s));
            compare_rect(T.rect_in(item(content, "MainWindowPartC"), mixer_row), [x, 0, project_w, row_h], "project label");
            x += project_w + 8;
            compare_rect(T.rect_in(item(content, "MainWindowPartD"), mixer_row), [x, 0, 176, 30 * s], "project field");
            x += 176 + 8;
            compare_rect(T.rect_in(item(content, "MainWindowPartE"), mixer_row), [x, 0, 12, row_h], "gap");
            x += 12 + 8;
        }
        const label_w = Math.ceil(text_width("Mixer:", 14 * s));
        compare_rect(T.rect_in(item(content, "mixer_label"), mixer_row), [x, 0, label_w, row_h], "mixer label");
        compare_rect(T.rect_in(item(content, "mixer_filter_selector"), mixer_row), [x + label_w + 8, 0, 200, 30 * s], "filter");
        compare_rect(T.rect_in(item(content, "mixer_assignment_selector"), mixer_row), [x + label_w + 216, 0, 60, 30 * s], "assignment");
    }

    function intersects(a, b) {
        return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
    }

    function intersection(a, b) {
        const x = Math.max(a[0], b[0]), y = Math.max(a[1], b[1]);
        return [x, y, Math.max(0, Math.min(a[0] + a[2], b[0] + b[2]) - x), Math.max(0, Math.min(a[1] + a[3], b[1] + b[3]) - y)];
    }

    // What the readout draws: its centred text as laid out at the fitted digit size, cut to the
    // readout's clipped box.
    function drawn_text_rect(readout, content) {
        const text = T.find(readout, "readout_text");
        const at = text.mapToItem(content, (text.width - text.contentWidth) / 2, (text.height - text.contentHeight) / 2);
        return intersection([at.x, at.y, text.contentWidth, text.contentHeight], T.rect_in(readout, content));
    }

    // Every header item the large readout could reach, in both header forms, from the smallest
    // window to large ones.
    function test_header_readout_overlaps_nothing_data() {
        const normal = ["project_label_block", "project_label", "project_name_field", "layout_toggle_button",
                        "settings_button", "on_air_button", "MainWindowTopBarButtons", "logo", "help_button", "mixer_row"];
        const compact = ["on_air_button", "MainWindowTopBarButtons", "compact_settings_button", "logo", "help_button",
                         "MainWindowPartC", "MainWindowPartD", "mixer_row"];
        return [
            { tag: "1200x900 project bar, grid", w: 1200, h: 900, stacked: false, decks: 4, readout: "project_readout", others: normal, fits: true },
            { tag: "1200x900 project bar, stacked", w: 1200, h: 900, stacked: true, decks: 4, readout: "project_readout", others: normal, fits: true },
            { tag: "720x480 project bar", w: 720, h: 480, stacked: false, decks: 4, readout: "project_readout", others: normal, fits: true },
            { tag: "1440x900 project bar", w: 1440, h: 900, stacked: false, decks: 4, readout: "project_readout", others: normal, fits: true },
            { tag: "1920x1080 project bar", w: 1920, h: 1080, stacked: false, decks: 6, readout: "project_readout", others: normal, fits: true },
            { tag: "2560x1440 project bar", w: 2560, h: 1440, stacked: false, decks: 4, readout: "project_readout", others: normal, fits: true },
            { tag: "1200x900 compact", w: 1200, h: 900, stacked: true, decks: 6, readout: "compact_readout", others: compact, fits: true },
            { tag: "900x780 compact", w: 900, h: 780, stacked: true, decks: 6, readout: "compact_readout", others: compact, fits: true },
            { tag: "1920x1080 compact", w: 1920, h: 1080, stacked: true, decks: 6, readout: "compact_readout", others: compact, fits: true },
            // Below the stacked window's minimum width, which the window never offers: the box
            // is 26 wide, too narrow for the smallest digits, so the clip keeps them inside it.
            { tag: "720x480 compact", w: 720, h: 480, stacked: true, decks: 6, readout: "compact_readout", others: compact, fits: false },
        ];
    }

    function test_header_readout_overlaps_nothing(data) {
        set_decks(data.decks);
        const content = make(data.w, data.h, data.stacked);
        const readout = item(content, data.readout);
        const box = T.rect_in(readout, content);
        const drawn = drawn_text_rect(readout, content);
        verify(drawn[2] > 0 && drawn[3] > 0, "the readout draws its text");
        if (data.fits) {
            const label = T.find(readout, "readout_text");
            verify(label.contentWidth <= box[2] + 0.01, "the text fits its box: " + label.contentWidth + " > " + box[2]);
            verify(label.contentHeight <= box[3] + 0.01, "the text fits its box's height");
        }
        for (const name of data.others) {
            const other = T.rect_in(item(content, name), content);
            verify(!intersects(box, other), "readout box " + box + " overlaps " + name + " " + other);
            verify(!intersects(drawn, other), "readout text " + drawn + " overlaps " + name + " " + other);
        }
    }

    function test_grid_deck_area_data() {
        return [
            { tag: "720x480, 4 decks", w: 720, h: 480, decks: 4 },
            { tag: "1200x900, 2 decks", w: 1200, h: 900, decks: 2 },
            { tag: "1920x1080, 6 decks", w: 1920, h: 1080, decks: 6 },
        ];
    }

    function test_grid_deck_area(data) {
        set_decks(data.decks);
        const content = make(data.w, data.h, false);
        const s = T.expected_scale(data.w, data.h);
        const top = deck_area_top(s, false);
        const area_h = data.h - top;
        const rows = data.decks === 2 ? 1 : 2;
        const row_h = (area_h - 20 * (rows - 1)) / rows;
        const panel_w = (data.w - 50) / 2;
        compare_rect(T.rect_in(item(content, "MainWindowPartG"), content), [0, top, data.w, area_h], "grid");
        verify(T.find(content, "MainWindowPartI") === null, "no stacked part");
        for (let deck = 1; deck <= 6; ++deck) {
            const panel = T.find(content, "deck_panel_" + deck);
            if (deck > 2 * rows) {
                verify(panel === null, "deck " + deck + " has no grid panel");
                continue;
            }
            verify(panel, "deck " + deck);
            const r = Math.floor((deck - 1) / 2), c = (deck - 1) % 2;
            compare(panel.deck_number, deck);
            verify(panel instanceof DeckPanel, "deck " + deck + " is a grid panel");
            verify(!(panel instanceof DeckPanelCompact), "deck " + deck + " is not compact");
            compare_rect(T.rect_in(panel, content), [15 + c * (panel_w + 20), top + r * (row_h + 20), panel_w, row_h], "deck " + deck);
        }
    }

    function test_stacked_deck_area_data() {
        return [
            { tag: "900x720, 4 decks", w: 900, h: 720, decks: 4 },
            { tag: "1200x900, 6 decks", w: 1200, h: 900, decks: 6 },
            { tag: "900x780, 6 decks", w: 900, h: 780, decks: 6 },
            { tag: "1200x900, 2 decks", w: 1200, h: 900, decks: 2 },
        ];
    }

    function test_stacked_deck_area(data) {
        set_decks(data.decks);
        const content = make(data.w, data.h, true);
        const n = data.decks;
        const s = T.expected_scale(data.w, data.h);
        const top = deck_area_top(s, n >= 5);
        const area_h = data.h - top;
        const spacing = n >= 5 ? 20 / 2 : 20;
        const preferred = (n >= 5 ? 100 : 120) * s;
        // Every cell stretches alike; with two decks the filler is a third cell that prefers 0.
        const cells = n === 2 ? 3 : n;
        const extra = (area_h - 30 - spacing * (cells - 1) - preferred * n) / cells;
        verify(extra >= 0, "the preferred heights fit");
        compare_rect(T.rect_in(item(content, "MainWindowPartI"), content), [0, top, data.w, area_h], "stack");
        verify(T.find(content, "MainWindowPartG") === null, "no grid part");
        for (let deck = 1; deck <= n; ++deck) {
            const panel = item(content, "deck_panel_" + deck);
            verify(panel instanceof DeckPanelCompact, "deck " + deck + " is a compact panel");
            verify(!(panel instanceof DeckPanel), "deck " + deck + " is not a grid panel");
            compare_rect(T.rect_in(panel, content),
                         [15, top + 15 + (deck - 1) * (preferred + extra + spacing), data.w - 30, preferred + extra], "deck " + deck);
        }
        verify(T.find(content, "deck_panel_" + (n + 1)) === null);
        const filler = item(content, "MainWindowPartH");
        compare(filler.visible, n === 2);
        if (n === 2)
            compare_rect(T.rect_in(filler, content), [15, top + 15 + 2 * (preferred + extra + spacing), data.w - 30, extra], "filler");
    }

    function test_stacked_rows_shrink_below_their_preferred_height_data() {
        return [
            { tag: "1200x720, 4 decks", w: 1200, h: 720 },
            { tag: "1200x650, 4 decks", w: 1200, h: 650 },
        ];
    }

    function test_stacked_rows_shrink_below_their_preferred_height(data) {
        set_decks(4);
        const content = make(data.w, data.h, true);
        const s = T.expected_scale(data.w, data.h);
        // The rows' minimums reach the window's column, so the project bar above may give way too:
        // the deck area is whatever lies below the mixer row.
        const mixer = T.rect_in(item(content, "mixer_row"), content);
        const top = mixer[1] + mixer[3] + 10;
        const area_h = data.h - top;
        compare_rect(T.rect_in(item(content, "MainWindowPartI"), content), [0, top, data.w, area_h], "stack");
        const panel_h = (area_h - 30 - 60) / 4;
        verify(panel_h < 120 * s, "the rows get less than they prefer");
        const last = item(content, "deck_panel_4");
        verify(panel_h >= last.Box.min_height, "but no less than the panel's own minimum");
        for (let deck = 1; deck <= 4; ++deck) {
            compare_rect(T.rect_in(item(content, "deck_panel_" + deck), content),
                         [15, top + 15 + (deck - 1) * (panel_h + 20), data.w - 30, panel_h], "deck " + deck);
        }
        fuzzyCompare(T.rect_in(last, content)[1] + panel_h, data.h - 15, 0.01, "ends at the bottom padding");
    }

    Component {
        id: free_compact_panel
        DeckPanelCompact { deck_number: 1 }
    }

    // Too short for six rows: each stays at the minimum the compact panel sets itself, as the
    // same panel outside the window reports it, and the rows keep their order and spacing.
    function test_stacked_rows_stop_at_the_panels_own_minimum() {
        set_decks(6);
        const content = make(1200, 400, true);
        const s = T.expected_scale(1200, 400);
        const top = deck_area_top(s, true);
        const share = (400 - top - 30 - 50) / 6;
        const free = createTemporaryObject(free_compact_panel, test_case, { width: 1170, height: 100 });
        verify(free);
        verify(free.Box.min_height > share, "the share is below the panel's minimum");
        for (let deck = 1; deck <= 6; ++deck) {
            const panel = item(content, "deck_panel_" + deck);
            fuzzyCompare(panel.Box.min_height, free.Box.min_height, 1e-9, "deck " + deck + " minimum height");
            fuzzyCompare(panel.Box.min_width, free.Box.min_width, 1e-9, "deck " + deck + " minimum width");
            compare_rect(T.rect_in(panel, content),
                         [15, top + 15 + (deck - 1) * (free.Box.min_height + 10), 1170, free.Box.min_height], "deck " + deck);
        }
    }

    function test_resizing_follows_the_window() {
        const content = make(1200, 900, false);
        content.width = 960;
        fuzzyCompare(WindowGlobals.ui_scale.scale, 0.8, 1e-9);
        compare(WindowGlobals.ui_scale.height, 900);
        content.height = 1000;
        fuzzyCompare(WindowGlobals.ui_scale.scale, 0.8, 1e-9);
        compare(WindowGlobals.ui_scale.height, 1000);
        content.width = 600;
        compare(WindowGlobals.ui_scale.scale, 0.55);
        content.width = 1300;
        compare(WindowGlobals.ui_scale.scale, 1);
        compare(WindowGlobals.ui_scale.height, 1000, "a width change leaves the height alone");
        waitForRendering(content);
        compare_rect(T.rect_in(item(content, "MainWindowTopBarButtons"), content), [390, 10, 520, 50], "group stays centred");
        compare_rect(T.rect_in(item(content, "logo"), content), [1050, 10, 240, 50], "logo follows");
    }

    function test_ui_scale_function_data() {
        return [
            { tag: "1200x900", w: 1200, h: 900, s: 1 },
            { tag: "960x900", w: 960, h: 900, s: 0.8 },
            { tag: "600x900", w: 600, h: 900, s: 0.55 },
            { tag: "2400x1800", w: 2400, h: 1800, s: 1 },
            { tag: "1000x450", w: 1000, h: 450, s: 0.55 },
            { tag: "1300x1000", w: 1300, h: 1000, s: 1 },
        ];
    }

    function test_ui_scale_function(data) {
        const content = make(data.w, data.h, false);
        fuzzyCompare(content.main_window_ui_scale(), data.s, 1e-9);
    }

    function test_compact_readout_size_follows_the_width_data() {
        return [
            { tag: "900", w: 900, width: 80, size: 20 },
            { tag: "960", w: 960, width: 98, size: 20 },
            { tag: "1200", w: 1200, width: 170, size: 170 / 4.9 },
            { tag: "1450", w: 1450, width: 245, size: 50 },
            { tag: "1920", w: 1920, width: 386, size: 50 },
        ];
    }

    function test_compact_readout_size_follows_the_width(data) {
        set_decks(6);
        const content = make(data.w, 900, true);
        const readout = item(content, "compact_readout");
        fuzzyCompare(readout.width, data.width, 1e-9);
        fuzzyCompare(readout.nominal_size, data.size, 1e-9);
        fuzzyCompare(readout.digit_size, Math.min(0.88 * data.size, 150), 1e-9);
    }

    function test_top_bar_group_shares_its_spare_width_data() {
        return [
            { tag: "grid 1200", w: 1200, stacked: false, decks: 4 },
            { tag: "compact 1200", w: 1200, stacked: true, decks: 6 },
            { tag: "compact 1920", w: 1920, stacked: true, decks: 6 },
        ];
    }

    function test_top_bar_group_shares_its_spare_width(data) {
        set_decks(data.decks);
        const content = make(data.w, 900, data.stacked);
        const group = item(content, "MainWindowTopBarButtons");
        const with_cog = data.stacked && data.decks >= 5;
        const names = ["setlist_button", "cuelist_button", "monitor_button", "control_button", "more_button"];
        const labels = ["Setlist", "Cuelist", "Monitor", "Control"];
        let natural = labels.map(l => text_width(l, 15));
        natural.push(Math.max(22, text_width("More", 13) + 12) + 12);
        const used = natural.reduce((a, b) => a + b, 0) + (with_cog ? 50 + 50 : 40);
        const share = (0.4 * data.w - used) / 5;
        let x = 0;
        for (let i = 0; i < 5; ++i) {
            const button = item(group, names[i]);
            compare_rect(T.rect_in(button, group), [x, 0, natural[i] + share, 50], names[i]);
            x += natural[i] + share + 10;
        }
        const cog = T.find(group, "MainWindowPartA");
        compare(cog.visible, with_cog);
        if (with_cog)
            compare_rect(T.rect_in(cog, group), [0.4 * data.w - 50, 0, 50, 50], "cog is the last cell");
    }
}
