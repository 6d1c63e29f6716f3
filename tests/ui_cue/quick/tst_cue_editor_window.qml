// CueEditorWindow: row layout and resizing, the Link choice, the zoom buttons, the waveform's right press,
// drag and wheel, the overview strip, the live drag step, the table's relays, Escape, the help popups, the
// ruler's ticks and labels, the cue markers (select, drag, right press) and the playheads.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.CueEditorWindow

TestCase {
    id: test_case
    name: "CueEditorWindow"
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

    SignalSpy {
        id: closed_spy
        target: WindowGlobals.popups
        signalName: "closed"
    }

    function make(properties) {
        const win = createTemporaryObject(window_component, test_case, Object.assign({ width: 900, height: 520 }, properties || {}));
        verify(win !== null);
        WindowGlobals.popups.attach_to(win.contentItem);
        waitForRendering(win.contentItem);
        return win;
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    // Every root signal, in order, as [name, arguments...].
    function record(win) {
        const log = [];
        win.add_cue_at.connect(time => log.push(["add_cue_at", time]));
        win.cue_drag_finished.connect((id, time) => log.push(["cue_drag_finished", id, time]));
        win.snap_drag_time.connect((time, beat_sync) => log.push(["snap_drag_time", time, beat_sync]));
        win.link_deck_selected.connect(index => log.push(["link_deck_selected", index]));
        win.set_cue_beat.connect((track, id, text) => log.push(["set_cue_beat", track, id, text]));
        win.set_cue_beat_sync.connect((track, id, on) => log.push(["set_cue_beat_sync", track, id, on]));
        win.center_on_cue.connect(id => log.push(["center_on_cue", id]));
        win.delete_cue.connect((track, id) => log.push(["delete_cue", track, id]));
        win.edit_cue_script.connect((track, id, label) => log.push(["edit_cue_script", track, id, label]));
        win.rename_cue.connect((track, id, label) => log.push(["rename_cue", track, id, label]));
        win.set_cue_time_text.connect((track, id, text) => log.push(["set_cue_time_text", track, id, text]));
        return log;
    }

    function tiles(win) {
        const row = part(win, "link_choice");
        const found = [];
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i];
            if (child.objectName === "ControlPanelPart")
                found.push(child);
        }
        return found;
    }

    function marker(label, id, time, beat_sync) {
        return { beat_text: "", label: label, timecode: "", extra_text: "", id: id, time: time, beat_sync: beat_sync };
    }

    // The rows a repeater holds now, in order.
    function rows_of(win, name) {
        const repeater = part(win, name);
        const found = [];
        for (let i = 0; i < repeater.count; ++i)
            found.push(repeater.itemAt(i));
        return found;
    }

    // A 600 s track at 20 px/s in a 960 px view.
    function make_ruler() {
        const win = make({ width: 984, track_duration: 600 });
        win.cue_editor_zoom_at(0, 12.5);
        compare([win.px_per_sec, win.scroll_x, win.ruler_step], [20, 0, 5]);
        return win;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.app_bridge.deck_count = 4;
    }

    function test_rows_data() {
        return [
            { tag: "smallest", width: 900, height: 520 },
            { tag: "100 higher", width: 900, height: 620 },
            { tag: "preferred", width: 1200, height: 650 },
        ];
    }

    // Header at the top margin, then the 31 high strip, the waveform column and the 240 high table that
    // ends at the bottom margin, 10 apart, all 12 in from the sides; extra height goes to the waveform.
    function test_rows(data) {
        const win = make({ width: data.width, height: data.height });
        compare([win.title, win.minimumWidth, win.minimumHeight], ["Cue Editor", 900, 520]);
        const view_width = data.width - 24;
        compare([win.view_width, win.render_width, win.scroll_view_width], [view_width, view_width, view_width]);
        const header = rect_in_window(part(win, "header_row"));
        const strip = rect_in_window(part(win, "overview_strip"));
        const column = rect_in_window(part(win, "waveform_column"));
        const table = rect_in_window(part(win, "table_container"));
        for (const row of [header, strip, column, table])
            compare([row[0], row[2]], [12, view_width]);
        compare(header[1], 12);
        const text = part(win, "text_column");
        compare(header[3], Math.max(30, text.implicitHeight));
        compare([strip[1], strip[3]], [header[1] + header[3] + 10, 31]);
        compare(column[1], strip[1] + 31 + 10);
        compare([table[1], table[3]], [data.height - 12 - 240, 240]);
        compare(column[1] + column[3] + 10, table[1]);
        compare(rect_in_window(part(win, "CueTableView")), table);
        // The ruler over the waveform area, which the renderer fills at its size.
        compare(rect_in_window(part(win, "ruler_band")), [12, column[1], view_width, 22]);
        const area = part(win, "waveform_area");
        compare(rect_in_window(area), [12, column[1] + 22, view_width, column[3] - 22]);
        compare(win.render_height, column[3] - 22);
        compare([win.waveform_origin.x, win.waveform_origin.y], [12, column[1] + 22]);

        // Controls at the header's right end: "Link", its choices, 24 px of space, then three 30 px buttons.
        const names = ["zoom_in_button", "zoom_out_button", "fit_button"];
        const buttons = names.map(name => rect_in_window(part(win, name)));
        compare(buttons[2][0] + 30, 12 + view_width, "the fit button ends the header");
        for (let i = 0; i < 3; ++i) {
            compare([buttons[i][2], buttons[i][3]], [30, 30], names[i]);
            compare(buttons[i][1], header[1] + (header[3] - 30) / 2, names[i] + " centred");
            if (i > 0)
                compare(buttons[i][0], buttons[i - 1][0] + 38);
        }
        const choice = rect_in_window(part(win, "link_choice"));
        compare(buttons[0][0] - (choice[0] + choice[2]), 24);
        const label = rect_in_window(part(win, "link_label"));
        compare(label[0] + label[2] + 8, choice[0]);
        compare(label[3], 30);
    }

    function test_resize_keeps_heights_and_fit() {
        const win = make({ track_duration: 120 });
        fuzzyCompare(win.px_per_sec, 876 / 120, 1e-4);
        const before = rect_in_window(part(win, "waveform_area"));
        win.height = 620;
        win.width = 1000;
        waitForRendering(win.contentItem);
        const after = rect_in_window(part(win, "waveform_area"));
        compare(after[3], before[3] + 100);
        compare(rect_in_window(part(win, "overview_strip"))[3], 31);
        fuzzyCompare(win.px_per_sec, 976 / 120, 1e-4, "a fitted view stays fitted");
    }

    // The header shows the artist and the title, or "No track"; long texts are cut at the right.
    function test_header_texts() {
        const win = make();
        const artist = part(win, "artist_line");
        const title = part(win, "title_line");
        compare([artist.text, title.text, title.font.weight, artist.color, title.color], ["", "No track", 700, "#aaaaaa", "#ffffff"]);
        compare([artist.font.pixelSize, title.font.pixelSize], [14, 20]);
        win.track_artist = "Artist";
        win.track_title = "A title ".repeat(40);
        waitForRendering(win.contentItem);
        compare([artist.text, title.Accessible.name], ["Artist", "A title ".repeat(40)]);
        verify(title.truncated, "elided");
        compare(title.y, artist.height + 4);
        compare(rect_in_window(part(win, "fit_button"))[0] + 30, 888, "the controls keep their place");
    }

    function test_link_choices_data() {
        return [
            { tag: "four decks", decks: 4, labels: ["Off", "1", "2", "3", "4"] },
            { tag: "six decks", decks: 6, labels: ["Off", "1", "2", "3", "4", "5", "6"] },
        ];
    }

    function test_link_choices(data) {
        WindowGlobals.app_bridge.deck_count = data.decks;
        const win = make();
        const shown = tiles(win);
        compare(shown.map(tile => tile.label), data.labels);
        compare(shown.map(tile => tile.value), data.labels.map((label, i) => i));
        compare(shown.filter(tile => tile.is_selected).map(tile => tile.label), ["Off"]);
        for (const tile of shown)
            verify(tile.width >= 30, tile.label);
    }

    // A pick sets link_deck, then reports it once; the program's later writes move the highlight again.
    function test_link_pick() {
        const win = make();
        const log = record(win);
        let seen_link = -1;
        win.link_deck_selected.connect(() => seen_link = win.link_deck);
        const three = tiles(win)[3];
        mouseClick(three, three.width / 2, three.height / 2);
        compare(log, [["link_deck_selected", 3]]);
        compare([win.link_deck, seen_link], [3, 3]);
        compare(tiles(win).filter(tile => tile.is_selected).map(tile => tile.label), ["3"]);
        win.link_deck = 0;
        compare(tiles(win).filter(tile => tile.is_selected).map(tile => tile.label), ["Off"]);
        // A link to deck 5 kept while four decks are shown highlights nothing.
        WindowGlobals.app_bridge.deck_count = 6;
        win.link_deck = 5;
        compare(tiles(win).filter(tile => tile.is_selected).map(tile => tile.label), ["5"]);
        WindowGlobals.app_bridge.deck_count = 4;
        compare(win.link_deck, 5);
        compare(tiles(win).filter(tile => tile.is_selected).length, 0);
    }

    function test_zoom_buttons() {
        const win = make({ width: 984, track_duration: 120 });
        compare(win.px_per_sec, 8);
        const changed = [];
        win.view_changed.connect(() => changed.push(win.scroll_x));
        const press = name => {
            const button = part(win, name);
            mouseClick(button, 15, 15);
        };
        press("zoom_in_button");
        compare([win.px_per_sec, win.scroll_x, win.content_width, win.max_scroll_x], [12, 240, 1440, 480]);
        compare(win.cue_editor_time_to_x(60), 480);
        compare([win.center_time, win.zoom_ratio], [60, 1.5]);
        press("zoom_out_button");
        fuzzyCompare(win.px_per_sec, 8, 1e-4);
        press("zoom_in_button");
        press("fit_button");
        compare([win.px_per_sec, win.scroll_x], [8, 0]);
        compare(changed.length, 4, "each zoom reports a view change");
        compare(part(win, "fit_button").has_icon, true);
        compare([part(win, "zoom_in_button").text, part(win, "zoom_out_button").text], ["+", "-"]);
    }

    // Right press: a cue at the time under the pointer. Left drag: the content follows the pointer, and the
    // click clears the selection. Wheel: zoom at the pointer, or pan when mostly horizontal.
    function test_waveform_pointer() {
        const win = make({ width: 984, track_duration: 120, selected_cue_id: 4 });
        const area = part(win, "waveform_touch_area");
        const log = record(win);
        win.cue_editor_zoom_at(480, 1.5); // 12 px/s, scrolled by 240
        mousePress(area, 120, 40, Qt.RightButton);
        mouseRelease(area, 120, 40, Qt.RightButton);
        compare(log, [["add_cue_at", 30]]);
        compare(win.selected_cue_id, 4, "a right click selects nothing");

        mousePress(area, 500, 40, Qt.LeftButton);
        compare(win.press_scroll_x, 240);
        mouseMove(area, 450, 40, -1, Qt.LeftButton);
        compare(win.scroll_x, 290);
        mouseMove(area, 600, 40, -1, Qt.LeftButton);
        compare(win.scroll_x, 140);
        mouseRelease(area, 600, 40, Qt.LeftButton);
        compare(win.selected_cue_id, -1);
        compare(log.length, 1, "a drag adds no cue");

        mouseWheel(area, 300, 40, 0, 120);
        fuzzyCompare(win.px_per_sec, 12 * 1.21, 1e-3);
        fuzzyCompare((300 + win.scroll_x) / win.px_per_sec, (300 + 140) / 12, 1e-3);
        const scroll = win.scroll_x;
        mouseWheel(area, 300, 40, -120, 30);
        fuzzyCompare(win.scroll_x, scroll + 120, 1e-3);
        fuzzyCompare(win.px_per_sec, 12 * 1.21, 1e-3);
    }

    // A press on the strip, and a drag over it, centre the view on the time under the pointer; the box
    // shows the part in view.
    function test_overview_strip() {
        const win = make({ width: 984, track_duration: 120 });
        win.cue_editor_zoom_at(480, 1.5);
        const strip = part(win, "overview_touch_area");
        const box = part(win, "overview_box");
        compare([box.x, box.width, box.height], [160, 640, 31]);
        mousePress(strip, 400, 15, Qt.LeftButton);
        compare(win.center_time, 50);
        mouseMove(strip, 560, 15, -1, Qt.LeftButton);
        compare(win.center_time, 70);
        mouseRelease(strip, 560, 15, Qt.LeftButton);
        compare([box.x, box.width], [(70 * 12 - 480) * 960 / 1440, 640]);
        mousePress(strip, 100, 15, Qt.RightButton);
        mouseRelease(strip, 100, 15, Qt.RightButton);
        compare(win.center_time, 70, "only the left button seeks");
    }

    // The live drag step asks the program's snap, keeps the answer on the track and rewrites the row.
    function test_drag_step() {
        const markers = fixture.make_rows([marker("A", 7, 10, false), marker("B", 8, 20, true)]); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers });
        const log = record(win);
        win.cue_editor_drag_cue_to(1, markers.get(1), 100); // 12.5 s at 8 px/s
        compare(log, [["snap_drag_time", 12.5, true]]);
        compare(markers.get(1).time, 0, "no answer is 0");
        win.snap_drag_time.connect((time, beat_sync) => win.snapped_time = beat_sync ? Math.round(time) : time);
        win.cue_editor_drag_cue_to(1, markers.get(1), 100);
        compare([markers.get(1).label, markers.get(1).id, markers.get(1).time, markers.get(1).beat_sync], ["B", 8, 13, true]);
        win.cue_editor_drag_cue_to(0, markers.get(0), 2000);
        compare(markers.get(0).time, 120, "kept on the track");
        compare(markers.get(1).time, 13);
    }

    // A marker dragged near an edge scrolls the view every 16 ms and keeps its row under the pointer.
    function test_auto_scroll() {
        const markers = fixture.make_rows([marker("A", 7, 60, false)]); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers });
        win.snap_drag_time.connect((time, beat_sync) => win.snapped_time = time);
        win.cue_editor_zoom_at(480, 1.5);
        const timer = part(win, "auto_scroll_timer");
        compare([timer.interval, timer.running], [16, false]);
        win.drag_cue_row = markers.get(0);
        win.drag_x = 10;
        win.drag_cue_index = 0;
        verify(timer.running);
        timer.triggered();
        compare(win.scroll_x, 231);
        fuzzyCompare(markers.get(0).time, (10 + 231) / 12, 1e-4);
        win.drag_x = 500;
        verify(!timer.running);
        win.drag_x = 940;
        verify(timer.running);
        win.drag_cue_index = -1;
        verify(!timer.running);
    }

    // The table's edits and selection leave as the window's signals with their arguments.
    function test_table_relays() {
        const win = make();
        const table = part(win, "CueTableView");
        compare(table.selectable, true);
        const log = record(win);
        // The edits carry the row's record key last (here 0: none).
        table.label_edited("T", 1, "L", 0);
        table.time_edited("T", 2, "00:00:01:00", 0);
        table.beat_edited("T", 3, "4.5", 0);
        table.beat_sync_toggled("T", 4, true, 0);
        table.delete_clicked("T", 5, 0);
        table.script_clicked("T", 6, "Drop");
        table.select_cue(7);
        compare(log, [["rename_cue", "T", 1, "L"], ["set_cue_time_text", "T", 2, "00:00:01:00"], ["set_cue_beat", "T", 3, "4.5"],
                      ["set_cue_beat_sync", "T", 4, true], ["delete_cue", "T", 5], ["edit_cue_script", "T", 6, "Drop"],
                      ["center_on_cue", 7]]);
        compare(win.selected_cue_id, 7);
        win.selected_cue_id = -1;
        compare(table.selected_cue_id, -1);
    }

    // Escape hides the window without the close request (which saves the cue list).
    function test_escape_hides() {
        const win = make();
        let closing = 0;
        win.closing.connect(() => ++closing);
        win.requestActivate();
        tryCompare(win, "active", true, 2000);
        keyClick(Qt.Key_Escape);
        compare([win.visible, closing], [false, 0]);
    }

    function test_help_popups_data() {
        return [
            { tag: "waveform", area: "waveform_help_area", id: "waveform_help_popup_id", name: "CueEditorHelpPopupB",
              text: "**Right-click** to add a cue here.\n\nScroll to zoom, drag to pan, drag a cue line to move it." },
            { tag: "link", area: "link_help_area", id: "link_help_popup_id", name: "CueEditorHelpPopupA",
              text: "Link to a deck: shows its playhead over the waveform and follows whatever track it has loaded." },
        ];
    }

    // 500 ms of rest open the help at the pointer, 8 px lower; it follows the pointer, stays through a
    // click and closes when the pointer leaves.
    function test_help_popups(data) {
        const win = make({ track_duration: 120 });
        const area = part(win, data.area);
        compare(area.delay, 500);
        mouseMove(area, 10, 10);
        mouseMove(area, 12, 11);
        verify(area.waiting);
        compare(win[data.id], 0);
        tryVerify(() => win[data.id] !== 0, 2000, "shown after the rest");
        const popup = WindowGlobals.popups.item(win[data.id]);
        compare(popup.objectName, data.name);
        compare(findChild(popup, "help_text").text, data.text);
        compare(findChild(popup, "help_text").textFormat, Text.MarkdownText);
        // Kept inside the window, as every popup is.
        const placed = () => {
            const at = area.mapToItem(null, area.pointer.x, area.pointer.y + 8);
            return [Math.min(at.x, win.width - popup.width), at.y];
        };
        fuzzyCompare(area.pointer.x, 12, 0.5);
        fuzzyCompare(area.pointer.y, 11, 0.5);
        compare([popup.x, popup.y], placed());

        mouseMove(area, 16, 14);
        fuzzyCompare(area.pointer.x, 16, 0.5);
        compare([popup.x, popup.y], placed(), "follows the pointer");
        const id = win[data.id];
        mouseClick(area, 16, 14);
        compare(win[data.id], id, "a click keeps it");
        verify(WindowGlobals.popups.is_open(id));

        mouseMove(part(win, "table_container"), 20, 200);
        compare(win[data.id], 0);
        verify(!WindowGlobals.popups.is_open(id));
    }

    // Ticks every 5 s from 0:00, the last one outside the view; scrolling gives the same rows other times,
    // and a change of their number adds or drops rows at the end only.
    function test_ruler_ticks() {
        const win = make_ruler();
        let ticks = rows_of(win, "ruler_ticks");
        compare(ticks.map(tick => tick.children[0].text),
                ["0:00", "0:05", "0:10", "0:15", "0:20", "0:25", "0:30", "0:35", "0:40", "0:45", "0:50"]);
        compare(ticks.map(tick => tick.x), [0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000]);
        const first = ticks[0];
        const label = first.children[0];
        compare([first.objectName, first.y, first.width, first.height, first.color], ["CueEditorPartC", 0, 1, 22, "#505050"]);
        compare([label.x, label.y, label.height, label.font.pixelSize, label.color, label.Accessible.name], [4, 0, 22, 10, "#a0a0a0", "0:00"]);
        compare(label.width, Math.ceil(label.implicitWidth));
        verify(label.width > 0);

        win.cue_editor_set_scroll(1010);
        const scrolled = rows_of(win, "ruler_ticks");
        compare(scrolled.length, 11);
        for (let i = 0; i < 11; ++i)
            verify(scrolled[i] === ticks[i], "row " + i + " kept");
        compare(scrolled.map(tick => tick.children[0].text)[0], "0:50");
        compare(scrolled.map(tick => tick.x)[0], -10);

        win.width = 524; // 500 px: 50 to 80 s
        waitForRendering(win.contentItem);
        const fewer = rows_of(win, "ruler_ticks");
        compare(fewer.length, 7);
        for (let i = 0; i < 7; ++i)
            verify(fewer[i] === ticks[i], "row " + i + " kept while rows go");
        win.width = 984;
        waitForRendering(win.contentItem);
        const more = rows_of(win, "ruler_ticks");
        compare(more.length, 11);
        for (let i = 0; i < 7; ++i)
            verify(more[i] === ticks[i], "row " + i + " kept while rows come");
        compare(more.map(tick => tick.children[0].text)[10], "1:40");
    }

    function test_ruler_labels_data() {
        return [
            { tag: "0 s", time: 0, text: "0:00" },
            { tag: "65 s", time: 65, text: "1:05" },
            { tag: "600 s", time: 600, text: "10:00" },
            { tag: "3600 s", time: 3600, text: "60:00" },
            { tag: "3725 s", time: 3725, text: "62:05" },
        ];
    }

    // The first tick of a view scrolled to the time.
    function test_ruler_labels(data) {
        const win = make({ width: 984, track_duration: 4000 });
        win.cue_editor_zoom_at(0, 20 / win.px_per_sec);
        compare(win.px_per_sec, 20);
        win.cue_editor_set_scroll(data.time * 20);
        const tick = rows_of(win, "ruler_ticks")[0];
        compare([tick.tick_time, tick.x, tick.children[0].text], [data.time, 0, data.text]);
    }

    // What a marker layer draws now, in drawing order (CueMarkerLayer.drawn_markers): every cue's box,
    // line, tag and text, as its own item's were.
    function drawn(win, name) {
        return part(win, name).drawn_markers();
    }

    // The marker item's rectangle of old, [name, x, y, width, height]: the cue's hit box.
    function boxes(win) {
        return drawn(win, "cue_markers").map(m => [m.name, m.box.x, m.box.y, m.box.width, m.box.height]);
    }

    Component {
        id: label_text
        Text { font.pixelSize: 11; font.weight: 600 }
    }

    // Markers: a line on the cue's time with the label in a box, and a tick on the overview strip.
    function test_marker_look() {
        const markers = fixture.make_rows([marker("", 7, 0, false), marker("Drop", 8, 60, true)]); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers });
        const layer = part(win, "cue_markers");
        compare(boxes(win), [["CueEditorPartD", -7, 0, 14, win.render_height], ["CueEditorPartD", 473, 0, 14, win.render_height]]);
        const shown = drawn(win, "cue_markers");
        const box = shown[1].tag;
        const text = shown[1].text;
        compare([shown[1].line.x - shown[1].box.x, shown[1].line.width, shown[1].line.height, shown[1].color],
                [6, 2, win.render_height, "#f5a623"]);
        compare([box.x - shown[1].box.x, box.y, box.height, shown[1].color], [9, 4, 18, "#f5a623"]);
        compare([text.x - box.x, shown[1].label, layer.tag_pixel_size, layer.tag_font_weight, String(layer.tag_text_color), shown[1].text_drawn],
                [5, "Drop", 11, 600, "#000000", true]);
        const measured = createTemporaryObject(label_text, test_case, { text: "Drop" });
        compare([text.width, box.width], [Math.ceil(measured.implicitWidth), Math.ceil(measured.implicitWidth) + 10]);
        compare(shown[0].tag.width, 10, "an empty label leaves a 10 px box");
        // A text the next tag covers but for a few px is not drawn; one it leaves more of in sight is.
        verify(fixture.replace_rows(markers, [marker("Long label", 7, 59.75, false), marker("Drop", 8, 60, true), // qmllint disable unqualified
                                              marker("Long label", 9, 70, false), marker("Drop", 10, 75, true)]));
        compare(drawn(win, "cue_markers").map(m => m.text_drawn), [false, true, true, true]);
        verify(fixture.replace_rows(markers, [marker("", 7, 0, false), marker("Drop", 8, 60, true)])); // qmllint disable unqualified

        const ticks = () => drawn(win, "overview_ticks");
        compare(ticks().map(t => [t.name, t.line.x, t.line.y, t.line.width, t.line.height, t.color]),
                [["CueEditorPartA", 0, 24, 1, 7, "#f5a623"], ["CueEditorPartA", 480, 24, 1, 7, "#f5a623"]]);
        // Both follow zoom and scroll (the cue at 0 s is then out of view, and not drawn).
        const drop = () => drawn(win, "cue_markers").find(m => m.id === 8);
        win.cue_editor_zoom_at(480, 1.5);
        compare([drop().box.x, ticks()[1].line.x], [473, 480]);
        win.cue_editor_set_scroll(0);
        compare(drop().box.x, 60 * 12 - 7);

        // The hovered line is 3 px wide, under the resize cursor.
        const area = part(win, "cue_marker_area");
        mouseMove(area, drop().box.x + 7, 100);
        tryVerify(() => drop().line.width === 3);
        compare(area.cursorShape, Qt.SizeHorCursor);
        mouseMove(part(win, "table_container"), 20, 100);
        tryVerify(() => drop().line.width === 2);
    }

    // A press and release without moving selects the cue and finishes a drag at its own time.
    function test_marker_click() {
        const markers = fixture.make_rows([marker("A", 7, 10, false), marker("B", 8, 20, true)]); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers });
        const log = record(win);
        const area = part(win, "cue_marker_area");
        const target_x = boxes(win)[1][1];
        compare(target_x, 153);
        mousePress(area, target_x + 10, 60, Qt.LeftButton);
        compare([win.selected_cue_id, win.drag_cue_index, win.drag_x, win.drag_grab_offset], [8, 1, 160, 3]);
        compare([win.drag_cue_row.label, win.drag_cue_row.id, win.drag_cue_row.time], ["B", 8, 20]);
        mouseRelease(area, target_x + 10, 60, Qt.LeftButton);
        compare(log, [["cue_drag_finished", 8, 20]]);
        compare(win.drag_cue_index, -1);
        compare(part(win, "CueTableView").selected_cue_id, 8, "the table's selection too");
        const target = () => drawn(win, "cue_markers")[1];
        compare([target().selected, target().color, target().line.width], [true, "#ffd25a", 3]);
        const ticks = () => drawn(win, "overview_ticks");
        compare([ticks()[0].color, ticks()[1].color], ["#f5a623", "#ffd25a"]);
        // A click on empty waveform clears the selection.
        mouseClick(part(win, "waveform_touch_area"), 600, 60, Qt.LeftButton);
        compare([win.selected_cue_id, ticks()[1].color, target().color], [-1, "#f5a623", "#f5a623"]);
    }

    // A drag moves the row through the snap, keeping its grab, while the program changes the row in
    // place; the release reports the time reached.
    function test_marker_drag() {
        const records = [marker("A", 7, 10, false), marker("B", 8, 20, true)];
        const markers = fixture.make_rows(records); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers });
        win.snap_drag_time.connect((time, beat_sync) => win.snapped_time = beat_sync ? Math.round(time) : time);
        const finished = [];
        win.cue_drag_finished.connect((id, time) => finished.push([id, time]));
        const area = part(win, "cue_marker_area");
        const area_x = () => boxes(win)[1][1];
        mousePress(area, area_x() + 10, 60, Qt.LeftButton); // 3 px right of the line
        mouseMove(area, 193, 70, -1, Qt.LeftButton); // the line at 190: 23.75 s
        compare([win.drag_x, markers.get(1).time, area_x()], [190, 24, 24 * 8 - 7]);
        compare(win.drag_cue_index, 1, "the row changed in place");

        // The program rewrites the rows as it does after any edit; the dragged row is changed in place.
        verify(fixture.replace_rows(markers, [records[0], marker("B2", 8, 24, true)])); // qmllint disable unqualified
        compare(drawn(win, "cue_markers")[1].label, "B2");
        mouseMove(area, 300, 70, -1, Qt.LeftButton); // the line at 297: 37.125 s
        compare([markers.get(1).label, markers.get(1).time, area_x()], ["B2", 37, 37 * 8 - 7]);
        compare(win.drag_cue_index, 1);
        mouseRelease(area, 300, 70, Qt.LeftButton);
        compare(finished, [[8, 37]]);
        compare([win.drag_cue_index, win.selected_cue_id, markers.get(0).time], [-1, 8, 10]);
    }

    // A right press on a marker stays there: no cue is added below, nothing is selected or dragged.
    function test_marker_right_press() {
        const markers = fixture.make_rows([marker("A", 7, 10, false)]); // qmllint disable unqualified
        const win = make({ width: 984, track_duration: 120, cue_markers: markers, selected_cue_id: 3 });
        const log = record(win);
        const area = part(win, "cue_marker_area");
        const target_x = boxes(win)[0][1];
        mousePress(area, target_x + 7, 60, Qt.RightButton);
        mouseRelease(area, target_x + 7, 60, Qt.RightButton);
        compare(log, []);
        compare([win.selected_cue_id, win.drag_cue_index], [3, -1]);
    }

    // 10,000 cues are drawn by the two layers alone: no item per cue, and only the cues in view.
    function test_many_cues_make_no_items() {
        const records = [];
        for (let i = 0; i < 10000; ++i)
            records.push(marker("Cue " + (i + 1), i, i * 0.012, false));
        const win = make({ width: 984, track_duration: 120, cue_markers: fixture.make_rows(records) }); // qmllint disable unqualified
        const count_items = item => {
            let n = 1;
            for (let i = 0; i < item.children.length; ++i)
                n += count_items(item.children[i]);
            return n;
        };
        verify(count_items(win.contentItem) < 400, "items: " + count_items(win.contentItem));
        // 10,000 cues on 960 px: one tick and one marker a pixel, the last of the cues there.
        const ticks = drawn(win, "overview_ticks");
        verify(ticks.length > 900 && ticks.length <= 961, "ticks: " + ticks.length);
        compare(ticks[ticks.length - 1].id, 9999);
        verify(drawn(win, "cue_markers").length <= 961 + 200);
        // Only the texts that later tags leave in sight are drawn.
        verify(drawn(win, "cue_markers").filter(m => m.text_drawn).length < 100);
        // The selected cue is drawn although a later one shares its pixel.
        win.selected_cue_id = 5000;
        verify(drawn(win, "cue_markers").some(m => m.id === 5000 && m.selected));
        win.cue_editor_zoom_at(480, 100);
        const shown = drawn(win, "cue_markers");
        verify(shown.length > 0 && shown.length < 200, "markers in view: " + shown.length);
        verify(part(win, "cue_markers").cached_labels <= 1024);
    }

    function test_playheads_data() {
        return [
            { tag: "at 0 s", time: 0, link: 2, zoomed: false, shown: true, overview: 0, waveform: 0 },
            { tag: "at 0 s, zoomed in", time: 0, link: 2, zoomed: true, shown: true, overview: 0, waveform: 0 },
            { tag: "at 60 s, zoomed in", time: 60, link: 2, zoomed: true, shown: true, overview: 480, waveform: 479 },
            { tag: "at the end", time: 120, link: 1, zoomed: false, shown: true, overview: 958, waveform: 959 },
            { tag: "none", time: -1, link: 2, zoomed: false, shown: false },
            { tag: "link Off", time: 30, link: 0, zoomed: false, shown: false },
            { tag: "past the end", time: 121, link: 2, zoomed: false, shown: false },
        ];
    }

    // Both playhead lines exist while there is a playhead of a linked deck on the track.
    function test_playheads(data) {
        const win = make({ width: 984, track_duration: 120, link_deck: data.link, playhead_time: data.time });
        if (data.zoomed)
            win.cue_editor_zoom_at(480, 1.5);
        const overview = findChild(win.contentItem, "CueEditorPartB");
        const waveform = findChild(win.contentItem, "CueEditorPartE");
        compare([overview !== null, waveform !== null, win.playhead_visible], [data.shown, data.shown, data.shown]);
        if (!data.shown)
            return;
        compare([overview.x, overview.y, overview.width, overview.height, overview.color], [data.overview, 0, 2, 31, "#ffffff"]);
        compare([waveform.x, waveform.y, waveform.width, waveform.height, waveform.color],
                [data.waveform, 0, 2, win.render_height, "#ffffff"]);
        win.link_deck = 0;
        verify(findChild(win.contentItem, "CueEditorPartB") === null, "gone with the link");
        verify(findChild(win.contentItem, "CueEditorPartE") === null);
    }
}
