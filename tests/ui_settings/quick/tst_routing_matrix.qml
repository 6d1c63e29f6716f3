// The routing matrix on the Audio page: its cells show the form's three masks, a click flips one bit of
// one mask in the form, the columns follow the channel count, and the panel's rows and cells sit where
// the layout puts them.
import QtQuick
import QtTest
import Quillmarsh.Settings
import Quillmarsh.Ui
import "SettingsTestSupport.js" as T

TestCase {
    id: test_case
    name: "RoutingMatrix"
    // Wide enough for 40 channels of labels.
    width: 2600
    height: 1000
    visible: true
    when: windowShown

    Component {
        id: tabs_component
        SettingsTabs {
            current_tab: 1
            audio_devices: ["Two (Alsa)", "Eight (Alsa)"]
        }
    }

    readonly property var row_names: ["ltc_a_row", "ltc_b_row", "metro_row"]
    readonly property var mask_names: ["ltc_channel_mask", "ltc_b_channel_mask", "metro_channel_mask"]

    function init() {
        fixture.reset_form(); // qmllint disable unqualified
        T.fill(SettingsWindowGlobals.settings_form, { ltc_channel_mask: 1, ltc_b_channel_mask: 2, metro_channel_mask: 3,
                                sample_rate: "48000", buffer_size: "512", device_name: "Two (Alsa)" });
        recorder.clear(); // qmllint disable unqualified
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function make(channels, w) {
        const tabs = createTemporaryObject(tabs_component, test_case, { width: w || 1000, height: 900,
                                                                         audio_channel_count: channels });
        verify(tabs);
        waitForRendering(tabs);
        tabs.current_page.content_column.force_layout();
        return tabs;
    }

    function matrix_of(tabs) {
        return T.find(tabs.current_page, "routing_matrix");
    }

    function row(tabs, name) {
        return T.find(matrix_of(tabs), name);
    }

    // The cells of a source row, left to right.
    function cells(tabs, name) {
        const repeater = row(tabs, name).cells;
        const out = [];
        for (let i = 0; i < repeater.count; ++i)
            out.push(repeater.itemAt(i));
        return out;
    }

    function labels(tabs) {
        const header = row(tabs, "header_row");
        const out = [];
        for (let i = 0; i < header.children.length; ++i) {
            if (header.children[i].objectName === "AudioPagePartA")
                out.push(header.children[i]);
        }
        return out;
    }

    function mask(name) {
        return T.field(SettingsWindowGlobals.settings_form, name);
    }

    function colours(tabs, name) {
        return cells(tabs, name).map(cell => String(cell.color));
    }

    function test_cells_show_the_masks() {
        const tabs = make(2);
        compare(colours(tabs, "ltc_a_row"), ["#287828", "#323232"], "LTC A: mask 1");
        compare(colours(tabs, "ltc_b_row"), ["#323232", "#287828"], "LTC B: mask 2");
        compare(colours(tabs, "metro_row"), ["#287828", "#287828"], "Metro: mask 3");
        for (const name of row_names) {
            for (const cell of cells(tabs, name)) {
                compare(cell.border.width, 1);
                compare(String(cell.border.color), "#505050");
                compare(cell.radius, 0);
            }
        }
        compare(String(matrix_of(tabs).color), "#1e1e1e");
        compare(labels(tabs).map(label => T.find(label, "channel_label").text), ["Ch 1", "Ch 2"]);
        const texts = row_names.map(name => T.find(row(tabs, name), "row_label"));
        compare(texts.map(text => text.text), ["LTC A", "LTC B", "Metro"]);
        for (const text of texts) {
            compare(text.font.pixelSize, 14);
            compare(String(text.color), "#c8c8c8");
            compare(text.Accessible.name, text.text);
        }
    }

    function test_a_click_flips_one_bit_of_one_mask() {
        const tabs = make(2);
        const ch2 = cells(tabs, "ltc_a_row")[1];
        mouseClick(ch2);
        compare(mask("ltc_channel_mask"), 3);
        compare(String(ch2.color), "#287828");
        mouseClick(ch2);
        compare(mask("ltc_channel_mask"), 1);
        compare(String(ch2.color), "#323232");
        compare(mask("ltc_b_channel_mask"), 2, "the other masks stay");
        compare(mask("metro_channel_mask"), 3);
        verify(SettingsWindowGlobals.settings_form.pending_changes, "a click is an edit");
        compare(recorder.calls, [], "nothing goes to the program before Apply"); // qmllint disable unqualified

        // Every bit set is -1; Ch 1 clears bit 0, the sign bit stays.
        for (const [name, before, cell, after] of [["ltc_b_channel_mask", -1, 0, -2],
                                                   ["metro_channel_mask", 0, 1, 2],
                                                   ["ltc_b_channel_mask", -2, 0, -1]]) {
            SettingsWindowGlobals.settings_form.set_field(name, before);
            const row_name = row_names[mask_names.indexOf(name)];
            if (before === -1)
                compare(colours(tabs, row_name), ["#287828", "#287828"], "-1 shows every cell on");
            mouseClick(cells(tabs, row_name)[cell]);
            compare(mask(name), after, name + " " + before);
        }
    }

    // The sign bit flips like any other: channel 32 of a 32-channel device.
    function test_the_sign_bit_and_channels_past_32() {
        SettingsWindowGlobals.settings_form.set_field("ltc_channel_mask", 0);
        const tabs = make(40, 2400);
        let ltc = cells(tabs, "ltc_a_row");
        compare(ltc.length, 40);
        mouseClick(ltc[31]);
        compare(mask("ltc_channel_mask"), -2147483648);
        verify(ltc[31].is_on);
        mouseClick(ltc[31]);
        compare(mask("ltc_channel_mask"), 0);
        // Ch 33 is bit 0 again, as the output mixer reads it: the two cells go together.
        mouseClick(ltc[32]);
        compare(mask("ltc_channel_mask"), 1);
        verify(ltc[0].is_on && ltc[32].is_on);
        verify(!ltc[1].is_on && !ltc[33].is_on);
        compare(T.find(labels(tabs)[39], "channel_label").text, "Ch 40");
    }

    function test_eight_channels_geometry() {
        const tabs = make(8);
        const matrix = matrix_of(tabs);
        compare(matrix.height, 180);
        compare(matrix.x, 10);
        compare(matrix.width, tabs.current_page.content_column.width - 20);
        // The rows from the panel's top, 4 px in from each side.
        const spans = [["header_row", 4, 32], ["ltc_a_row", 34, 70], ["ltc_b_row", 72, 108], ["metro_row", 110, 146]];
        for (const [name, top, bottom] of spans) {
            const item = row(tabs, name);
            const at = item.mapToItem(matrix, 0, 0);
            compare([at.x, at.y, at.y + item.height], [4, top, bottom], name);
            compare(item.width, matrix.width - 8, name);
        }
        for (const name of row_names) {
            const area = T.find(row(tabs, name), "cell_area");
            const at = area.mapToItem(matrix, 0, 0);
            compare(at.x, 86, name + ": the cells start after the label box");
            compare(at.x + area.width, matrix.width - 4, name);
            compare(T.find(row(tabs, name), "row_label").mapToItem(matrix, 0, 0).x, 8);
            const w = area.width;
            const list = cells(tabs, name);
            compare(list.length, 8);
            for (let i = 0; i < 8; ++i) {
                fuzzyCompare(list[i].x, i * w / 8 + 2, 1e-9, name + " cell " + i);
                fuzzyCompare(list[i].x + list[i].width, (i + 1) * w / 8, 1e-9, name + " cell " + i);
                compare(list[i].y, 0);
                compare(list[i].height, 36);
            }
        }
        compare(labels(tabs).map(label => T.find(label, "channel_label").text),
                ["Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6", "Ch 7", "Ch 8"]);
        for (const label of labels(tabs)) {
            compare(label.height, 28);
            const text = T.find(label, "channel_label");
            compare(text.font.pixelSize, 12);
            compare(String(text.color), "#b4b4b4");
            fuzzyCompare(text.x, (label.width - text.width) / 2, 1e-9);
        }
        // Below the last row the panel is plain.
        const frame = grabImage(tabs);
        for (const x of [2, 50, Math.floor(matrix.width / 2), Math.floor(matrix.width) - 3]) {
            for (const y of [148, 160, 178]) {
                const at = matrix.mapToItem(tabs, x, y);
                compare(String(frame.pixel(at.x, at.y)), "#1e1e1e", x + "," + y);
            }
        }
    }

    function test_ten_channels_label_and_one_channel_cell() {
        let tabs = make(10);
        compare(T.find(labels(tabs)[9], "channel_label").text, "Ch 10");
        tabs = make(1);
        const cell = cells(tabs, "metro_row")[0];
        const area = T.find(row(tabs, "metro_row"), "cell_area");
        compare(cell.x, 2);
        compare(cell.width, area.width - 2);
    }

    function test_no_channels() {
        for (const count of [0, -3]) {
            const tabs = make(count);
            compare(labels(tabs).length, 0, "count " + count);
            for (const name of row_names) {
                compare(cells(tabs, name).length, 0);
                verify(T.find(row(tabs, name), "row_label").visible);
            }
            const corner = T.find(matrix_of(tabs), "corner_cell");
            compare([corner.width, corner.height], [80, 28]);
            compare(row(tabs, "metro_row").mapToItem(matrix_of(tabs), 0, 0).y + 36, 146);
        }
    }

    function test_the_count_follows_the_device_and_keeps_hidden_bits() {
        T.fill(SettingsWindowGlobals.settings_form, { ltc_channel_mask: 255, ltc_b_channel_mask: 0x3c,
                                metro_channel_mask: -1 });
        const tabs = make(8);
        const before = cells(tabs, "ltc_a_row")[0];
        // The same count rebuilds nothing.
        tabs.audio_channel_count = 8;
        verify(cells(tabs, "ltc_a_row")[0] === before, "the same cell");
        tabs.audio_channel_count = 2;
        compare(labels(tabs).length, 2);
        for (const name of row_names)
            compare(cells(tabs, name).length, 2);
        compare(colours(tabs, "ltc_b_row"), ["#323232", "#323232"]);
        // Bits 2 to 7 stay set and are saved.
        mouseClick(cells(tabs, "ltc_a_row")[0]);
        compare(mask("ltc_channel_mask"), 254);
        compare(mask("ltc_b_channel_mask"), 0x3c);
        const saved = fixture.collected_settings().audio_settings; // qmllint disable unqualified
        compare(saved.ltc_channel_mask, 254);
        compare(saved.ltc_b_channel_mask, 0x3c);
        compare(saved.metro_channel_mask, 4294967295, "-1 is saved as every bit of the unsigned pattern");
        tabs.audio_channel_count = 8;
        compare(colours(tabs, "ltc_b_row").slice(1, 7),
                ["#323232", "#287828", "#287828", "#287828", "#287828", "#323232"]);
    }

    function test_a_refilled_form_shows_without_a_click() {
        const tabs = make(2);
        T.fill(SettingsWindowGlobals.settings_form, { ltc_channel_mask: 2, ltc_b_channel_mask: 3, metro_channel_mask: 0 });
        compare(colours(tabs, "ltc_a_row"), ["#323232", "#287828"]);
        compare(colours(tabs, "ltc_b_row"), ["#287828", "#287828"]);
        compare(colours(tabs, "metro_row"), ["#323232", "#323232"]);
        // Another tab and back: the page is new, the cells show the form.
        SettingsWindowGlobals.settings_form.set_field("metro_channel_mask", 1);
        tabs.current_tab = 2;
        tabs.current_tab = 1;
        compare(colours(tabs, "metro_row"), ["#287828", "#323232"]);
    }

    // The header as a row with 2 px spacing: the 80 px corner, then the labels left to right, each as wide
    // as its text plus an equal share of what is left over, the last one ending at the row's end; the
    // labels follow a wider panel and a new count.
    function test_header_labels_share_the_row() {
        for (const [count, w] of [[1, 1000], [8, 1000], [12, 1000], [40, 2400], [64, 700]]) {
            const tabs = make(count, w);
            for (const width of [w, w + 333]) {
                tabs.width = width;
                tabs.current_page.content_column.force_layout();
                const header = row(tabs, "header_row");
                const list = labels(tabs);
                compare(list.length, count, count + " labels");
                compare(T.find(matrix_of(tabs), "corner_cell").x, 0);
                let text_total = 0;
                for (const label of list)
                    text_total += label.text_width;
                const share = (header.width - 80 - 2 * count - text_total) / count;
                verify(share >= -1e-9, count + " channels at " + width + ": the row holds every label");
                let x = 82;
                for (let i = 0; i < count; ++i) {
                    const label = list[i];
                    compare(T.find(label, "channel_label").text, "Ch " + (i + 1));
                    fuzzyCompare(label.x, x, 1e-6, count + " channels at " + width + ", label " + i);
                    fuzzyCompare(label.width, label.text_width + share, 1e-6, count + " channels, label " + i);
                    compare([label.y, label.height], [0, 28]);
                    x += label.width + 2;
                }
                fuzzyCompare(x - 2, header.width, 1e-6, count + " channels at " + width + ": the last ends the row");
            }
        }
    }

    // The matrix asks for its rows' height and for the header's width, never less than 82 + 8.
    function test_reported_size() {
        const tabs = make(2);
        const matrix = matrix_of(tabs);
        const header = row(tabs, "header_row");
        let widths = 80;
        for (const label of labels(tabs))
            widths += label.text_width + 2;
        compare(header.minimum_width, widths);
        compare(matrix.Box.min_width, 8 + Math.max(82, widths));
        tabs.audio_channel_count = 0;
        compare(matrix.Box.min_width, 90);
    }
}
