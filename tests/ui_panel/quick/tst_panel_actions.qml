// Every click, press, wheel turn, pick and menu entry of both panel forms raises its callback with the panel's deck.
import QtQuick
import QtTest
import Quillmarsh.Panel
import Quillmarsh.Ui
import "deck_data.js" as DeckData

TestCase {
    id: test_case
    name: "PanelActions"
    width: 1200
    height: 900
    visible: true
    when: windowShown

    Component { id: grid_component; GridHost {} }
    Component { id: compact_component; CompactHost {} }
    Component { id: bare_grid_component; DeckPanel { width: 600; height: 300 } }

    function initTestCase() {
        DeckData.fill(WindowGlobals.app_bridge, fixture, 6); // qmllint disable unqualified
    }

    function init() {
        recorder.clear(); // qmllint disable unqualified
        WindowGlobals.app_bridge.live_deck = 0;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    property var hosts: []

    // Each form at two deck numbers, so a handler that ignores its panel's deck shows. All four lie
    // at the same place; `settle` shows the one under test.
    function panels() {
        const made = [];
        hosts = [];
        for (const [form, component] of [["grid", grid_component], ["compact", compact_component]]) {
            for (const deck of [2, 5]) {
                const host = createTemporaryObject(component, test_case, { deck_number: deck, visible: false });
                hosts.push(host);
                made.push([form + " deck " + deck, deck, host.panel]);
            }
        }
        return made;
    }

    function settle(panel) {
        for (const host of hosts)
            host.visible = host.panel === panel;
        tryVerify(() => findChild(panel, "waveform_background").width > 0);
        WindowGlobals.popups.attach_to(panel);
    }

    function test_buttons() {
        const cases = [["zoom_in_button", "zoom_deck", d => [d, 1]],
                       ["zoom_out_button", "zoom_deck", d => [d, -1]],
                       ["zoom_reset_button", "zoom_deck", d => [d, 0]],
                       ["reload_button", "reload_deck", d => [d]],
                       ["to_setlist_button", "add_to_setlist", d => [d, DeckData.title(d - 1)]],
                       ["rec_cue_button", "record_cue", d => [d, DeckData.title(d - 1)]]];
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            for (const [name, callback, args] of cases) {
                recorder.clear();
                const button = findChild(panel, name);
                mouseClick(button, button.width / 2, button.height / 2, Qt.RightButton);
                compare(recorder.calls, [], what + ": a right click on " + name + " raises nothing");
                mouseClick(button, button.width / 2, button.height / 2);
                compare(recorder.calls, [callback], what + " " + name);
                compare(recorder.last(callback), args(deck), what + " " + name);
            }
        }
    }

    function test_buttons_pass_the_unbound_title() {
        const panel = createTemporaryObject(bare_grid_component, test_case);
        hosts = [];
        settle(panel);
        const button = findChild(panel, "rec_cue_button");
        mouseClick(button, 5, 5);
        compare(recorder.last("record_cue"), [0, "hfhdsuihfdiufdishlfudi"]); // qmllint disable unqualified
    }

    function test_header_clicks_set_and_clear_the_live_deck() {
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const header = findChild(panel, "deck_header");
            recorder.clear();
            WindowGlobals.app_bridge.live_deck = deck;
            mouseClick(header, 10, 10);
            compare(recorder.last("send_mediator_number"), [0, deck], what + ": left click, even when live");
            mouseClick(header, 10, 10, Qt.RightButton);
            compare(recorder.last("send_mediator_number"), [0, 0], what + ": right click on the live deck clears it");
            compare(recorder.count("send_mediator_number"), 2);
            WindowGlobals.app_bridge.live_deck = deck === 2 ? 5 : 2;
            mouseClick(header, 10, 10, Qt.RightButton);
            compare(recorder.count("send_mediator_number"), 2, what + ": right click on a deck that is not live");
        }
    }

    function test_right_press_on_the_time_toggles_the_time_display() {
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const cell = findChild(panel, "time_touch");
            recorder.clear();
            mousePress(cell, 5, 5, Qt.RightButton);
            compare(recorder.calls, ["toggle_deck_time_mode"], what);
            compare(recorder.last("toggle_deck_time_mode"), [deck], what);
            mouseRelease(cell, 5, 5, Qt.RightButton);
            mouseClick(cell, 5, 5, Qt.LeftButton);
            mouseClick(cell, 5, 5, Qt.MiddleButton);
            compare(recorder.calls, ["toggle_deck_time_mode"], what + ": release, left and middle raise nothing");
        }
    }

    function test_wheel_zooms_only_mostly_vertical_scrolls() {
        // Angle deltas of 120 are one notch, 60 pixels.
        const cases = [[0, 120, Math.fround(1.1)], [0, -120, Math.fround(1 / 1.1)], [0, 240, Math.fround(1.21)],
                       [20, -20, Math.fround(Math.pow(1.1, -1 / 6))], [0, 0, 1], [60, 20, null], [-120, 0, null]];
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const touch = findChild(panel, "waveform_touch");
            for (const [dx, dy, factor] of cases) {
                recorder.clear();
                mouseWheel(touch, 20, 20, dx, dy);
                if (factor === null) {
                    compare(recorder.calls, [], what + " passes (" + dx + ", " + dy + ") on");
                } else {
                    compare(recorder.calls, ["scroll_zoom_deck"], what);
                    const [raised_deck, raised_factor] = recorder.last("scroll_zoom_deck");
                    compare(raised_deck, deck, what);
                    fuzzyCompare(raised_factor, factor, 1e-6, what + " (" + dx + ", " + dy + ")");
                }
            }
        }
    }

    function test_pickers_choose_source_and_number() {
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const source = findChild(panel, "source_picker");
            const number = findChild(panel, "number_picker");
            compare([source.auto_select, number.auto_select, number.min_popup_width], [false, false, 80], what);
            compare([String(source.background), String(number.background)], ["#282828", "#282828"], what);
            compare([source.help_text, number.help_text], ["Click to select a data source", ""], what);
            recorder.clear();
            source.pick(1);
            compare(recorder.last("deck_filter_changed"), [deck, "192.168.1.20"], what);
            source.pick(7);
            compare(recorder.last("deck_filter_changed"), [deck, ""], what + ": a row beyond the list");
            number.pick(11);
            compare(recorder.last("choose_source_deck"), [deck, 12], what);
            number.pick(0);
            compare(recorder.last("choose_source_deck"), [deck, 1], what);
            compare(source.current_index, DeckData.kAddresses.indexOf(DeckData.kAddresses[(deck - 1) % 4]),
                    what + ": the pick leaves the index to the program");
        }
        // The choice reads the list as it is at the moment of the choice.
        const panel = panels()[0][2];
        WindowGlobals.app_bridge.source_addresses.set(1, "172.16.0.9");
        findChild(panel, "source_picker").pick(1);
        compare(recorder.last("deck_filter_changed"), [2, "172.16.0.9"]);
        fixture.set_source_rows(DeckData.kAddresses);
        DeckData.fill(WindowGlobals.app_bridge, fixture, 6);
    }

    function test_context_menu_entries() {
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const touch = findChild(panel, "title_touch");
            for (const [entry, callback] of [["popout_entry", "pop_out_deck"], ["cue_editor_entry", "open_deck_in_cue_editor"]]) {
                recorder.clear();
                mouseClick(touch, 10, 10, Qt.LeftButton);
                mouseClick(touch, 10, 10, Qt.MiddleButton);
                compare(panel.context_menu_popup, 0, what + ": only a right press opens the menu");
                mousePress(touch, 10, 10, Qt.RightButton);
                mouseRelease(touch, 10, 10, Qt.RightButton);
                const first = panel.context_menu_popup;
                verify(first !== 0, what);
                mousePress(touch, 30, 12, Qt.RightButton);
                mouseRelease(touch, 30, 12, Qt.RightButton);
                const id = panel.context_menu_popup;
                verify(id !== first && !WindowGlobals.popups.is_open(first), what + ": a second press replaces the menu");
                compare(WindowGlobals.popups.open_count, 1, what);
                const menu = WindowGlobals.popups.item(id);
                compare([menu.width, menu.height], [200, 70]);
                const corner = touch.mapToItem(null, 30, 12);
                const at = menu.mapToItem(null, 0, 0);
                compare([at.x, at.y], [corner.x, corner.y], what + ": the menu opens at the pointer");
                const item = findChild(menu, entry);
                tryVerify(() => item.x === 1 && item.width === 198 && item.height === 34, 1000, what + ": entry cell");
                let open_in_callback = null;
                recorder.recorded.connect(function check() {
                    open_in_callback = WindowGlobals.popups.is_open(id);
                    recorder.recorded.disconnect(check);
                });
                mouseClick(item, 20, 17);
                compare(recorder.calls, [callback], what);
                compare(recorder.last(callback), [deck], what);
                compare(open_in_callback, false, what + ": the menu closes before the callback runs");
                compare(panel.context_menu_popup, 0, what);
            }
        }
    }

    function test_context_menu_entry_look() {
        const panel = panels()[0][2];
        settle(panel);
        const touch = findChild(panel, "title_touch");
        mousePress(touch, 10, 10, Qt.RightButton);
        mouseRelease(touch, 10, 10, Qt.RightButton);
        const menu = WindowGlobals.popups.item(panel.context_menu_popup) as DeckPanelContextMenu;
        compare([String(menu.color), String(menu.border.color), menu.border.width, menu.radius], ["#1e1e1e", "#464646", 1, 4]);
        const entry = findChild(menu, "cue_editor_entry");
        tryCompare(entry, "y", 35);
        compare(findChild(menu, "popout_entry").y, 1);
        const label = findChild(entry, "entry_label");
        compare([label.x, label.text, label.font.pixelSize, String(label.color)], [12, "Open in Cue Editor", 14, "#ffffff"]);
        compare(String(findChild(entry, "entry_background").color), "#282828");
        mouseMove(entry, 20, 10);
        tryCompare(findChild(entry, "entry_background"), "color", Qt.color("#3c3c3c"));
        // A press outside closes the menu and the panel forgets it.
        mousePress(panel, 300, 200, Qt.LeftButton);
        mouseRelease(panel, 300, 200, Qt.LeftButton);
        compare(panel.context_menu_popup, 0);
        compare(WindowGlobals.popups.open_count, 0);
    }

    // The title's help opens 8 below the pointer, where an open context menu shows "Popout Deck": a
    // shown help closes when the menu opens, none opens while the menu is open, and it works again after.
    function test_title_help_never_covers_the_context_menu() {
        for (const [what, deck, panel] of panels()) {
            settle(panel);
            const title_area = findChild(panel, "title_tooltip_area");
            const touch = findChild(panel, "title_touch");
            mouseMove(title_area, 15, 10);
            title_area.rest_elapsed();
            verify(panel.title_tooltip_popup !== 0, what + ": the help shows before the menu");

            mousePress(touch, 15, 10, Qt.RightButton);
            mouseRelease(touch, 15, 10, Qt.RightButton);
            verify(panel.context_menu_popup !== 0, what);
            compare(panel.title_tooltip_popup, 0, what + ": the menu closes the help");
            mouseMove(title_area, 20, 10);
            title_area.rest_elapsed();
            compare(panel.title_tooltip_popup, 0, what + ": no help while the menu is open");
            compare(WindowGlobals.popups.open_count, 1, what + ": the menu alone");
            const menu = WindowGlobals.popups.item(panel.context_menu_popup);
            verify(findChild(menu, "popout_entry").visible, what);

            // A press outside closes the menu; resting on the title again shows the help.
            mousePress(panel, 300, 200, Qt.LeftButton);
            mouseRelease(panel, 300, 200, Qt.LeftButton);
            compare(panel.context_menu_popup, 0, what);
            mouseMove(title_area, 25, 10);
            title_area.rest_elapsed();
            verify(panel.title_tooltip_popup !== 0, what + ": the help after the menu");
            mouseMove(panel, 300, 250);
            compare(WindowGlobals.popups.open_count, 0, what);
        }
    }

    function test_help_texts_and_popups() {
        const panel = panels()[0][2];
        settle(panel);
        const title_area = findChild(panel, "title_tooltip_area");
        const time_area = findChild(panel, "time_tooltip_area");
        compare(time_area.help_text, "**Right-click** to change the time display (elapsed / remaining).");
        compare([title_area.delay, time_area.delay], [500, 500]);
        WindowGlobals.app_bridge.decks[1].title = "*Big* [Mix] _1_";
        WindowGlobals.app_bridge.decks[1].artist = "";
        mouseMove(title_area, 15, 10);
        title_area.rest_elapsed();
        verify(panel.title_tooltip_popup !== 0);
        const frame = WindowGlobals.popups.item(panel.title_tooltip_popup);
        const shown = findChild(frame, "help_text");
        verify(shown.text.indexOf("\\*Big\\*") === 0, "markdown characters are escaped: " + shown.text);
        const at = frame.mapToItem(null, 0, 0);
        const pointer = title_area.mapToItem(null, 15, 18);
        compare([at.x, at.y], [pointer.x, pointer.y], "8 below the pointer");
        // Clicks leave it open; leaving the area closes it.
        mouseClick(findChild(panel, "title_touch"), 15, 10, Qt.LeftButton);
        verify(WindowGlobals.popups.is_open(panel.title_tooltip_popup));
        mouseMove(panel, 300, 250);
        compare(panel.title_tooltip_popup, 0);
        compare(WindowGlobals.popups.open_count, 0);
        DeckData.fill(WindowGlobals.app_bridge, fixture, 6); // qmllint disable unqualified
    }
}
