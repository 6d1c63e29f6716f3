// MidiMappingWindow: the learn state its buttons share and what the MIDI thread is told, the deck rows and
// Timecode B deck buttons following the deck count, Escape, the help popups and the layout.
import QtQuick
import QtTest
import Quillmarsh.MidiMappingWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "MidiMappingWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    readonly property string idle_hint: "Click a button, then move the MIDI control you want to bind to it."
    readonly property string listening_hint: "Listening — move the MIDI control now, or click the button again to cancel."

    Component {
        id: window_component
        MidiMappingWindow {
            visible: true
        }
    }

    function make(properties) {
        WindowGlobals.app_bridge.deck_count = 4;
        const win = createTemporaryObject(window_component, test_case,
                                          Object.assign({ width: 620, height: 720 }, properties || {}));
        verify(win !== null);
        verify(fixture.attach_backend(win), "the root signals reach the backend's slots"); // qmllint disable unqualified
        WindowGlobals.popups.attach_to(win.contentItem);
        told();
        waitForRendering(win.contentItem);
        return win;
    }

    // The help text as its Markdown renders: what it reads, and its rich text.
    Component {
        id: markdown_component
        TextEdit {
            textFormat: TextEdit.MarkdownText
            visible: false
        }
    }

    Component {
        id: plain_component
        Text {
            textFormat: Text.PlainText
            visible: false
        }
    }

    function set_deck_count(win, count) {
        WindowGlobals.app_bridge.deck_count = count;
        part(win, "main_column").force_layout();
        part(win, "timecode_b_row").force_layout();
        for (const row of deck_rows(win))
            part(row, "deck_buttons").force_layout();
        waitForRendering(win.contentItem);
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
        WindowGlobals.app_bridge.deck_count = 4;
    }

    function told() {
        return fixture.take_told(); // qmllint disable unqualified
    }

    function part(parent, name) {
        const item = findChild(parent.contentItem ? parent.contentItem : parent, name);
        verify(item !== null, name);
        return item;
    }

    // Every instance of a repeated part, in order.
    function all_named(item, name, out) {
        out = out || [];
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName === name && child.visible)
                out.push(child);
            all_named(child, name, out);
        }
        return out;
    }

    function deck_rows(win) {
        return all_named(win.contentItem, "MidiMappingDeckRow");
    }

    function deck_buttons(win) {
        return all_named(part(win, "timecode_b_row"), "MidiMappingPartA");
    }

    function row_button(win, deck, name) {
        return part(deck_rows(win)[deck - 1], "deck_" + deck + "_" + name);
    }

    // Every learn button with its name: "clear", "off", "tc<n>", "<n> select" ...
    function buttons(win) {
        const out = { clear: part(win, "clear_live_deck"), off: part(win, "timecode_b_off") };
        deck_buttons(win).forEach((b, i) => out["tc" + (i + 1)] = b);
        deck_rows(win).forEach((row, i) => {
            for (const name of ["select", "record_cue", "add_to_setlist"])
                out[(i + 1) + " " + name] = part(row, "deck_" + (i + 1) + "_" + name);
        });
        return out;
    }

    // The names of the amber buttons, checking every button's two colours.
    function lit(win) {
        const out = [];
        const all = buttons(win);
        for (const name in all) {
            const frame = findChild(all[name], "learn_frame");
            const amber = Qt.colorEqual(frame.color, "#3d2f10");
            compare(frame.border.color, Qt.color(amber ? "#f5be41" : "#c80000"), name);
            if (!amber)
                compare(frame.color, Qt.color("#320000"), name);
            compare(frame.border.width, 2);
            if (amber)
                out.push(name);
        }
        return out;
    }

    function hint(win) {
        const text = part(win, "hint");
        return [text.text, text.color];
    }

    function click(button) {
        mouseClick(button);
    }

    function test_learn_table() {
        const win = make();
        compare(win.title, "MIDI Mapping");
        compare([win.pending_kind, win.pending_value], [0, -1]);
        compare(hint(win), [idle_hint, Qt.color("#aaaaaa")]);
        compare(lit(win), []);

        const all = buttons(win);
        click(all.clear);
        compare(told(), ["learn number 0 0"]);
        compare(lit(win), ["clear"]);
        compare(hint(win), [listening_hint, Qt.color("#f5be41")]);
        click(all.clear);
        compare(told(), ["stop"]);
        compare(lit(win), []);
        compare(hint(win), [idle_hint, Qt.color("#aaaaaa")]);

        // Another button moves the armed action with no stop in between.
        click(all.clear);
        told();
        click(all.off);
        compare(told(), ["learn number 4 0"]);
        compare([win.pending_kind, win.pending_value], [4, 0]);
        compare(lit(win), ["off"]);

        const clicks = [
            { button: "tc2", told: ["learn number 4 2"], lit: ["tc2"] },
            { button: "3 select", told: ["learn number 0 3"], lit: ["3 select"] },
            { button: "3 add_to_setlist", told: ["learn text 3 deck 3"], lit: ["3 add_to_setlist"] },
            { button: "2 record_cue", told: ["learn text 2 deck 2"], lit: ["2 record_cue"] },
            { button: "2 record_cue", told: ["stop"], lit: [] },
            { button: "tc4", told: ["learn number 4 4"], lit: ["tc4"] },
        ];
        for (const c of clicks) {
            click(buttons(win)[c.button]);
            compare(told(), c.told, c.button);
            compare(lit(win), c.lit, c.button);
        }
    }

    function test_pending_pairs_light_one_button_data() {
        return [
            { tag: "(4, 2)", kind: 4, value: 2, lit: ["tc2"] },
            { tag: "(4, 0)", kind: 4, value: 0, lit: ["off"] },
            { tag: "(1, 0)", kind: 1, value: 0, lit: ["clear"] },
            { tag: "(1, 3)", kind: 1, value: 3, lit: ["3 select"] },
            { tag: "(2, 3)", kind: 2, value: 3, lit: ["3 record_cue"] },
            { tag: "(3, 1)", kind: 3, value: 1, lit: ["1 add_to_setlist"] },
            { tag: "(3, 6) with four decks", kind: 3, value: 6, lit: [] },
            { tag: "(4, 6) with four decks", kind: 4, value: 6, lit: [] },
        ];
    }

    function test_pending_pairs_light_one_button(data) {
        const win = make();
        win.start_learning(data.kind, data.value);
        compare(lit(win), data.lit);
        compare(hint(win)[0], listening_hint);
    }

    function test_deck_count_rebuilds_rows_and_buttons() {
        const win = make();
        compare(deck_rows(win).map(r => findChild(r, "deck_heading").text), ["Deck 1", "Deck 2", "Deck 3", "Deck 4"]);
        compare(deck_buttons(win).map(b => b.label), ["1", "2", "3", "4"]);
        win.start_learning(3, 6);
        told();
        compare(lit(win), []);
        set_deck_count(win, 6);
        compare(deck_rows(win).length, 6);
        compare(deck_buttons(win).map(b => b.label), ["1", "2", "3", "4", "5", "6"]);
        compare(lit(win), ["6 add_to_setlist"], "a rebuilt armed button comes back amber");
        click(buttons(win)["tc5"]);
        compare(told(), ["learn number 4 5"]);
        set_deck_count(win, 0);
        compare([deck_rows(win).length, deck_buttons(win).length], [0, 0]);
        compare(lit(win), []);
        for (const name of ["hint", "global_title", "timecode_b_title", "timecode_b_deck_label", "clear_live_deck", "timecode_b_off"])
            verify(part(win, name).visible, name);
    }

    // Escape reaches the close's handler: the armed learn is stopped once and the window hides, idle.
    function test_escape_and_close() {
        const cases = [
            { tag: "Escape while armed", arm: true, escape: true, told: ["stop"] },
            { tag: "Escape while idle", arm: false, escape: true, told: [] },
            { tag: "close while armed", arm: true, escape: false, told: ["stop"] },
            { tag: "close while idle", arm: false, escape: false, told: [] },
        ];
        for (const c of cases) {
            const win = make();
            let closes = 0;
            win.close_window.connect(() => ++closes);
            if (c.arm) {
                win.start_learning(2, 3);
                told();
            }
            if (c.escape) {
                win.requestActivate();
                tryCompare(win, "active", true, 2000);
                keyClick(Qt.Key_Escape);
                compare(closes, 1, c.tag);
            } else {
                win.close_window();
            }
            compare(told(), c.told, c.tag);
            compare([win.visible, win.pending_kind, win.pending_value], [false, 0, -1], c.tag);
            win.visible = true;
            waitForRendering(win.contentItem);
            compare(lit(win), [], c.tag);
            compare(hint(win)[0], idle_hint, c.tag);
        }
    }

    // The popups' names, texts (N the button's own deck) and sizes: A and B fit their content, C to F take
    // their frame's preferred size as a set size.
    function test_help_texts() {
        const win = make();
        const cases = [
            { button: "clear", name: "MidiMappingHelpPopupA", text: "Maps a control to **deck select 0** — no deck live.", bold: "deck select 0" },
            { button: "off", name: "MidiMappingHelpPopupB", text: "Turn **Timecode B** off (no deck).", bold: "Timecode B" },
            { button: "tc2", name: "MidiMappingHelpPopupC", text: "Make deck 2 the source of **Timecode B**.", bold: "Timecode B", set: true },
            { button: "3 select", name: "MidiMappingHelpPopupD", text: "Make deck 3 the live deck.", set: true },
            { button: "3 record_cue", name: "MidiMappingHelpPopupE", text: "Record a cue at deck 3's current position.", set: true },
            { button: "3 add_to_setlist", name: "MidiMappingHelpPopupF", text: "Add the track on deck 3 to the setlist.", set: true },
        ];
        for (const c of cases) {
            const button = buttons(win)[c.button];
            const area = button.help_area;
            compare(area.delay, 500);
            mouseMove(area, 10, 10);
            area.rest_elapsed();
            const popup = WindowGlobals.popups.item(area.popup_id);
            verify(popup !== null, c.button);
            compare(popup.objectName, c.name);
            compare(popup.text, c.text);
            const body = findChild(popup, "help_text");
            compare(body.textFormat, Text.MarkdownText);
            verify(body.implicitWidth > 0);
            compare([popup.width, popup.height], [popup.implicitWidth, popup.implicitHeight], c.button);
            compare(area.popup_width > 0, c.set === true, c.button);
            if (c.bold) {
                const shown = createTemporaryObject(markdown_component, test_case, { text: popup.text });
                const plain = shown.getText(0, shown.length);
                verify(plain.indexOf("**") < 0 && plain.indexOf(c.bold) >= 0, plain);
                // Bold words are wider than the same words in the regular weight.
                const regular = createTemporaryObject(plain_component, test_case, { text: plain.trim() });
                verify(body.implicitWidth > regular.implicitWidth + 0.5, "bold: " + c.button);
            }
            mouseMove(part(win, "hint"), 5, 5);
            compare(area.popup_id, 0);
        }
    }

    // Moves alone never open the help; a 500 ms rest does, at the pointer and 8 lower, and the popup
    // follows the pointer; a click with the help open still arms; leaving closes it, and leaving before
    // the rest is over opens nothing.
    function test_help_rest_and_follow() {
        const win = make();
        const select = row_button(win, 2, "select");
        const area = select.help_area;
        for (let i = 0; i < 8; ++i) {
            mouseMove(area, 10 + i * 4, 10);
            wait(100);
        }
        compare(area.popup_id, 0, "continuous motion opens nothing");
        tryVerify(() => area.popup_id !== 0, 2000, "a rest opens it");
        const popup = WindowGlobals.popups.item(area.popup_id);
        const placed = () => {
            const at = area.mapToItem(null, area.pointer.x, area.pointer.y + 8);
            return [Math.min(at.x, win.width - popup.width), Math.min(at.y, win.height - popup.height)];
        };
        compare([popup.x, popup.y], placed());
        mouseMove(area, 60, 14);
        fuzzyCompare(area.pointer.x, 60, 0.5);
        compare([popup.x, popup.y], placed(), "follows the pointer");
        const id = area.popup_id;
        mouseClick(select, 60, 14);
        compare(told(), ["learn number 0 2"], "a click with the help open arms");
        verify(WindowGlobals.popups.is_open(id));

        // Straight onto Record Cue: the first closes at once, the second waits for its own rest.
        const record = row_button(win, 2, "record_cue");
        mouseMove(record, 20, 10);
        verify(!WindowGlobals.popups.is_open(id));
        compare(record.help_area.popup_id, 0);
        verify(record.help_area.waiting);
        wait(300);
        mouseMove(part(win, "hint"), 5, 5);
        wait(400);
        compare(record.help_area.popup_id, 0, "leaving after 300 ms opens nothing");
        compare(WindowGlobals.popups.open_count, 0);
    }

    // [x, y, width, height] of an item in the window.
    function rect_in_window(item) {
        const at = item.mapToItem(null, 0, 0);
        const r = v => Math.round(v * 1000) / 1000;
        return [r(at.x), r(at.y), r(item.width), r(item.height)];
    }

    function test_layout() {
        const win = make();
        compare([win.minimumWidth, win.minimumHeight], [600, 560]);
        const all = buttons(win);
        const label_height = all.clear.label_item.implicitHeight;
        verify(label_height < 25, "13 px labels are lower than 25");
        compare([all.clear.width, all.clear.height], [160, 25]);
        compare([all.off.width, all.off.height], [56, 25]);
        compare([all.tc1.width, all.tc1.height], [56, 25]);
        for (const name of ["select", "record_cue", "add_to_setlist"])
            compare([all["1 " + name].width, all["1 " + name].height], [150, 25], name);
        compare(all.clear.label_item.font.pixelSize, 13);
        compare(all.clear.label_item.color, Qt.color("#c8c8c8"));

        // The column: x 16, 10 apart from y 16, the inner width wide.
        const column = part(win, "main_column");
        const children = ["hint", "global_title", "global_separator", "global_row", "timecode_b_title",
                          "timecode_b_separator", "timecode_b_row"].map(n => part(win, n)).concat(deck_rows(win));
        const cells = children.map(rect_in_window);
        compare(cells[0][1], 16);
        for (let i = 0; i < cells.length; ++i) {
            compare([cells[i][0], cells[i][2]], [16, 620 - 32], children[i].objectName);
            if (i > 0)
                fuzzyCompare(cells[i][1], cells[i - 1][1] + cells[i - 1][3] + 10, 0.001, children[i].objectName);
        }
        compare([cells[2][3], cells[5][3], cells[3][3], cells[6][3]], [1, 1, 25, 25]);

        // A deck row: 52 + its heading's height, the buttons 0, 160, 320 across.
        const row = deck_rows(win)[0];
        const heading = findChild(row, "deck_heading");
        fuzzyCompare(row.height, 52 + heading.implicitHeight, 0.001);
        compare([heading.font.pixelSize, heading.font.weight, heading.color], [16, 700, Qt.color("#ffffff")]);
        fuzzyCompare(heading.y, 6, 0.001);
        const buttons_x = ["select", "record_cue", "add_to_setlist"].map(n => all["1 " + n].mapToItem(row, 0, 0).x);
        compare(buttons_x, [0, 160, 320]);

        // The Timecode B row's minimum width: "Deck", Off and n deck buttons 10 apart, before the filler.
        const tc = part(win, "timecode_b_row");
        const deck_width = part(win, "timecode_b_deck_label").implicitWidth;
        fuzzyCompare(tc.minimum_width, deck_width + 56 * 5 + 10 * 6, 0.001);
        set_deck_count(win, 6);
        fuzzyCompare(tc.minimum_width, deck_width + 56 * 7 + 10 * 8, 0.001);
        const xs = deck_buttons(win).map(b => b.mapToItem(tc, 0, 0).x);
        for (let i = 1; i < xs.length; ++i)
            compare(xs[i] - xs[i - 1], 66);
    }

    function test_scroll_bars_at_the_smallest_size() {
        const win = make({ width: 600, height: 560 });
        set_deck_count(win, 6);
        const vertical = part(win, "vertical_bar");
        const horizontal = part(win, "horizontal_bar");
        tryCompare(vertical, "visible", true);
        compare(horizontal.visible, false);
        compare(vertical.width, 14);
        compare([vertical.x + vertical.width, vertical.height], [600, 560]);
        const column = part(win, "main_column");
        compare(column.width, 600);
        verify(column.height > 560);
        // The wheel scrolls.
        mouseWheel(part(win, "hint"), 5, 5, 0, -120);
        verify(win.scroll_view.contentY > 0);
        // Four decks fit in 720 without a bar.
        set_deck_count(win, 4);
        win.height = 720;
        tryCompare(vertical, "visible", false);
        verify(win.preferred_height < 720);
    }
}
