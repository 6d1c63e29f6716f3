// Main window behaviour: shortcuts and their modifier rules, focus return, menus, pickers, header callbacks, deck rows.
import QtQuick
import QtTest
import Quillmarsh.Main
import Quillmarsh.Panel
import Quillmarsh.Ui
import "MainTestSupport.js" as T

TestCase {
    id: test_case
    name: "MainWindowBehaviour"
    width: 1400
    height: 1000
    visible: true
    when: windowShown

    // The window's own actions go to the recorder, beside the deck panels' (the test's deck_actions).
    Component {
        id: content_component
        MainWindowContent {
            onSet_on_air: on => recorder.record("set_on_air", [on]) // qmllint disable unqualified
            onMixer_filter_changed: (live_deck, address) => recorder.record("mixer_filter_changed", [live_deck, address]) // qmllint disable unqualified
            onMixer_deck_changed: (live_deck, index) => recorder.record("mixer_deck_changed", [live_deck, index]) // qmllint disable unqualified
            onProject_name_changed: text => recorder.record("project_name_changed", [text]) // qmllint disable unqualified
        }
    }

    property var raised: []

    function initTestCase() {
        WindowGlobals.popups.attach_to(test_case);
    }

    function init() {
        WindowGlobals.popups.close_all();
        WindowGlobals.app_bridge.deck_count = 4;
        WindowGlobals.app_bridge.two_decks_mode = false;
        WindowGlobals.app_bridge.on_air = false;
        WindowGlobals.app_bridge.live_deck = 0;
        WindowGlobals.app_bridge.project_name = "";
        WindowGlobals.app_bridge.mixer_source_index = -1;
        WindowGlobals.app_bridge.mixer_deck = -1;
        test_models.set_source_addresses([]); // qmllint disable unqualified
        test_models.set_deck_title_rows(["", "", "", "", "", ""]);
        test_models.set_deck_source_rows([], []);
        recorder.clear();
        raised = [];
    }

    function make(stacked, decks) {
        if (decks !== undefined) {
            WindowGlobals.app_bridge.two_decks_mode = decks === 2;
            WindowGlobals.app_bridge.deck_count = decks === 2 ? 4 : decks;
        }
        const content = createTemporaryObject(content_component, test_case,
                                              { width: 1200, height: 900, stacked_layout: stacked === true });
        verify(content);
        T.watch(content, raised);
        waitForRendering(content);
        verify(T.find(content, "key_scope").activeFocus, "the shortcut scope starts with the keyboard");
        return content;
    }

    function item(content, name) {
        const found = T.find(content, name);
        verify(found, name);
        return found;
    }

    function rows_of(list) {
        let rows = [];
        for (let i = 0; i < list.children.length; ++i) {
            if (list.children[i].row_index !== undefined)
                rows.push(list.children[i]);
        }
        rows.sort((a, b) => a.row_index - b.row_index);
        return rows;
    }

    function test_digit_keys_select_only_visible_decks_data() {
        return [
            { tag: "two-deck mode", decks: 2 },
            { tag: "four decks", decks: 4 },
            { tag: "six decks", decks: 6 },
        ];
    }

    function test_digit_keys_select_only_visible_decks(data) {
        make(false, data.decks);
        for (let n = 1; n <= 6; ++n)
            keyClick(String(n));
        const selected = [];
        for (let n = 1; n <= data.decks; ++n)
            selected.push("send_mediator_number");
        compare(recorder.calls, selected);
        compare(recorder.last("send_mediator_number"), [0, data.decks]);
        compare(raised.length, 0);
    }

    function test_shortcut_modifier_rules_data() {
        return [
            { tag: "Tab", key: Qt.Key_Tab, mods: Qt.NoModifier, root: ["stacked_layout_changed"], bridge: [] },
            { tag: "Shift+Tab", key: Qt.Key_Backtab, mods: Qt.ShiftModifier, root: [], bridge: [] },
            { tag: "Ctrl+Tab", key: Qt.Key_Tab, mods: Qt.ControlModifier, root: [], bridge: [] },
            { tag: "Space", key: Qt.Key_Space, mods: Qt.NoModifier, root: [], bridge: ["set_on_air"] },
            { tag: "Ctrl+Space", key: Qt.Key_Space, mods: Qt.ControlModifier, root: [], bridge: [] },
            { tag: "Ctrl+comma", key: Qt.Key_Comma, mods: Qt.ControlModifier, root: ["open_settings"], bridge: [] },
            { tag: "comma", key: Qt.Key_Comma, mods: Qt.NoModifier, root: [], bridge: [] },
            { tag: "Ctrl+Alt+comma", key: Qt.Key_Comma, mods: Qt.ControlModifier | Qt.AltModifier, root: [], bridge: [] },
            { tag: "Ctrl+Shift+comma", key: Qt.Key_Comma, mods: Qt.ControlModifier | Qt.ShiftModifier, root: [], bridge: [] },
            { tag: "Shift+2", key: Qt.Key_2, mods: Qt.ShiftModifier, root: [], bridge: ["send_mediator_number"] },
            { tag: "keypad 2", key: Qt.Key_2, mods: Qt.KeypadModifier, root: [], bridge: ["send_mediator_number"] },
            { tag: "Alt+2", key: Qt.Key_2, mods: Qt.AltModifier, root: [], bridge: [] },
            { tag: "Ctrl+2", key: Qt.Key_2, mods: Qt.ControlModifier, root: [], bridge: [] },
            { tag: "7", key: Qt.Key_7, mods: Qt.NoModifier, root: [], bridge: [] },
        ];
    }

    function test_shortcut_modifier_rules(data) {
        make(false, 6);
        keyClick(data.key, data.mods);
        compare(T.names(raised), data.root);
        compare(recorder.calls, data.bridge);
        if (data.bridge[0] === "send_mediator_number")
            compare(recorder.last("send_mediator_number"), [0, 2]);
        if (data.bridge[0] === "set_on_air")
            compare(recorder.last("set_on_air"), [true]);
    }

    function test_tab_switches_and_saves_each_time() {
        const content = make(false, 6);
        keyClick(Qt.Key_Tab);
        compare(content.stacked_layout, true);
        compare(content.wide_stacked, true, "six decks stacked: compact header");
        compare(content.minimum_height, 780);
        compare(content.minimum_width, 900);
        waitForRendering(content);
        verify(T.find(content, "project_readout") === null);
        verify(T.find(content, "compact_readout") !== null);
        verify(T.find(content, "key_scope").activeFocus, "focus is back on the shortcuts");
        keyClick("3");
        compare(recorder.last("send_mediator_number"), [0, 3], "shortcuts still work after the rebuild"); // qmllint disable unqualified
        keyClick(Qt.Key_Tab);
        compare(content.stacked_layout, false);
        compare(content.minimum_height, 480);
        compare(raised, [["stacked_layout_changed", true], ["stacked_layout_changed", false]]);
    }

    function test_space_asks_and_leaves_on_air_to_the_program() {
        make(false, 4);
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Space);
        compare(recorder.calls, ["set_on_air", "set_on_air"]); // qmllint disable unqualified
        compare(recorder.last("set_on_air"), [true], "on_air has not changed, so both ask for true");
        compare(WindowGlobals.app_bridge.on_air, false);
        WindowGlobals.app_bridge.on_air = true;
        keyClick(Qt.Key_Space);
        compare(recorder.last("set_on_air"), [false]);
    }

    function test_select_deck_function() {
        const content = make(false, 4);
        content.main_window_select_deck(5);
        compare(recorder.calls, []); // qmllint disable unqualified
        content.main_window_select_deck(4);
        compare(recorder.last("send_mediator_number"), [0, 4]);
    }

    function test_typing_reaches_the_project_field_and_focus_returns() {
        const content = make(false, 4);
        const field = item(content, "project_name_field");
        mouseClick(field, 20, 10);
        verify(field.activeFocus);
        compare(recorder.calls, ["project_name_changed"], "gaining focus commits the unchanged name"); // qmllint disable unqualified
        recorder.clear();
        keyClick("2");
        keyClick(Qt.Key_Space);
        compare(field.text, "2 ");
        compare(recorder.calls, [], "digits and space go to the field, not the shortcuts");
        WindowGlobals.app_bridge.deck_count = 6;
        verify(T.find(content, "key_scope").activeFocus, "more than four decks: focus returns to the shortcuts");
        compare(recorder.calls, ["project_name_changed"], "losing focus commits");
        compare(recorder.last("project_name_changed"), ["2 "]);

        mouseClick(field, 20, 10);
        verify(field.activeFocus);
        content.stacked_layout = true;
        verify(T.find(content, "key_scope").activeFocus, "a layout change returns focus as well");
    }

    function test_enter_commits_then_focus_loss_commits_again() {
        WindowGlobals.app_bridge.project_name = "Gala";
        const content = make(false, 4);
        const field = item(content, "project_name_field");
        compare(field.text, "Gala");
        mouseClick(field, 20, 10);
        keyClick(Qt.Key_End);
        keyClick("s");
        WindowGlobals.app_bridge.project_name = "Overwritten";
        compare(field.text, "Galas", "typed text is not replaced by a later program write");
        recorder.clear(); // qmllint disable unqualified
        keyClick(Qt.Key_Return);
        compare(recorder.calls, ["project_name_changed", "project_name_changed"]);
        compare(recorder.last("project_name_changed"), ["Galas"]);
        verify(T.find(content, "key_scope").activeFocus);
    }

    function test_compact_project_field_commits_on_enter() {
        WindowGlobals.app_bridge.project_name = "Tour";
        const content = make(true, 6);
        const field = item(content, "compact_project_name_field");
        compare(field.text, "Tour");
        mouseClick(field, 20, 5);
        recorder.clear(); // qmllint disable unqualified
        keyClick(Qt.Key_Return);
        compare(recorder.calls, ["project_name_changed", "project_name_changed"]);
        compare(recorder.last("project_name_changed"), ["Tour"]);
        keyClick(Qt.Key_Comma, Qt.ControlModifier);
        compare(T.names(raised), ["open_settings"], "Ctrl+comma works with the compact header");
    }

    function test_layout_button_flips_without_saving() {
        const content = make(false, 4);
        const button = item(content, "layout_toggle_button");
        compare(button.icon, Qt.url("qrc:/qm/qml/Quillmarsh/Main/icons/list.svg"));
        mouseClick(button);
        compare(content.stacked_layout, true);
        compare(raised, [], "the button's choice is not saved");
        waitForRendering(content);
        compare(item(content, "layout_toggle_button").icon, Qt.url("qrc:/qm/qml/Quillmarsh/Main/icons/grid.svg"));

        mouseClick(item(content, "layout_toggle_button"));
        compare(content.stacked_layout, false);
        WindowGlobals.app_bridge.deck_count = 6;
        waitForRendering(content);
        mouseClick(item(content, "layout_toggle_button"));
        compare(content.wide_stacked, true, "six decks: stacked at once means the compact header");
        verify(T.find(content, "layout_toggle_button") === null, "the button goes with the project bar");
        compare(raised, []);
    }

    function test_more_menu_rows_raise_by_identifier_data() {
        return [
            { tag: "Chat", row: 0, label: "Chat", callback: "toggle_chat" },
            { tag: "Actions", row: 1, label: "Actions", callback: "toggle_actions" },
            { tag: "Cue Display", row: 2, label: "Cue Display", callback: "toggle_cue_display" },
            { tag: "Timecode B", row: 3, label: "Timecode B", callback: "toggle_timecode_b" },
            { tag: "Cue Editor", row: 4, label: "Cue Editor", callback: "open_cue_editor" },
            { tag: "Global Script", row: 5, label: "Global Script", callback: "edit_global_script" },
            { tag: "MIDI Mapping", row: 6, label: "MIDI Mapping", callback: "toggle_midi_mapping" },
            { tag: "Import Project", row: 7, label: "Import Project", callback: "import_project" },
            { tag: "Export Project", row: 8, label: "Export Project", callback: "export_project" },
        ];
    }

    function test_more_menu_rows_raise_by_identifier(data) {
        const content = make(false, 4);
        const more = item(content, "more_button");
        mouseClick(more);
        const rows = rows_of(WindowGlobals.popups.item(more.popup_id));
        compare(rows.length, 9);
        compare(rows[data.row].label, data.label);
        mouseClick(rows[data.row], 20, 10);
        compare(raised, [[data.callback]]);
        compare(WindowGlobals.popups.open_count, 0, "choosing closes the menu");
        mouseClick(more);
        compare(rows_of(WindowGlobals.popups.item(more.popup_id)).map(r => r.label)[data.row], data.label, "it opens again, the same rows");
    }

    function test_unknown_menu_identifiers_do_nothing() {
        const content = make(false, 4);
        const group = item(content, "MainWindowTopBarButtons");
        group.dispatch_menu_entry(0);
        group.dispatch_menu_entry(10);
        group.dispatch_menu_entry(-1);
        compare(raised, []);
        compare(group.more_entries.map(e => e.id), [1, 2, 3, 9, 7, 4, 8, 5, 6]);
    }

    function test_buttons_raise_their_callbacks_data() {
        return [
            { tag: "Setlist", stacked: false, button: "setlist_button", callback: "toggle_setlist" },
            { tag: "Cuelist", stacked: false, button: "cuelist_button", callback: "toggle_cue_list" },
            { tag: "Monitor", stacked: false, button: "monitor_button", callback: "toggle_monitor" },
            { tag: "Control", stacked: false, button: "control_button", callback: "toggle_control" },
            { tag: "project bar cog", stacked: false, button: "settings_button", callback: "open_settings" },
            { tag: "compact cog", stacked: true, button: "compact_settings_button", callback: "open_settings" },
            { tag: "help", stacked: false, button: "help_button", callback: "toggle_feedback" },
        ];
    }

    function test_buttons_raise_their_callbacks(data) {
        const content = make(data.stacked, 6);
        mouseClick(item(content, data.button));
        compare(raised, [[data.callback]]);
    }

    function test_help_button_lights_under_the_pointer() {
        const content = make(false, 4);
        const box = item(content, "help_box");
        compare(box.color, Qt.rgba(0, 0, 0, 0));
        mouseMove(item(content, "help_button"), 10, 10);
        compare(box.color, Qt.rgba(100 / 255, 100 / 255, 100 / 255, 153 / 255));
        mouseMove(content, 600, 600);
        compare(box.color, Qt.rgba(0, 0, 0, 0));
    }

    function test_on_air_button_asks_for_the_opposite_and_readouts_follow() {
        const content = make(false, 4);
        const readout = item(content, "project_readout");
        compare(readout.color, Qt.rgba(200 / 255, 200 / 255, 200 / 255, 1));
        mouseClick(item(content, "on_air_button"));
        compare(recorder.last("set_on_air"), [true]); // qmllint disable unqualified
        compare(item(content, "on_air_button").active, false);
        WindowGlobals.app_bridge.on_air = true;
        compare(item(content, "on_air_button").active, true);
        compare(readout.color, Qt.rgba(140 / 255, 210 / 255, 140 / 255, 1));
        mouseClick(item(content, "on_air_button"));
        compare(recorder.last("set_on_air"), [false]);
        WindowGlobals.app_bridge.timecode_text = "01:02:03:04";
        compare(readout.text, "01:02:03:04");
        WindowGlobals.app_bridge.timecode_text = "00:00:00:00";
    }

    function test_readouts_right_press_toggles_the_overlay() {
        const content = make(false, 4);
        mouseClick(item(content, "project_readout"), 100, 50, Qt.LeftButton);
        compare(raised, [], "a left click does nothing");
        mousePress(item(content, "project_readout"), 100, 50, Qt.RightButton);
        mouseRelease(item(content, "project_readout"), 100, 50, Qt.RightButton);
        compare(raised, [["toggle_timecode_overlay"]]);
        WindowGlobals.app_bridge.deck_count = 6;
        content.stacked_layout = true;
        waitForRendering(content);
        const compact = item(content, "compact_readout");
        WindowGlobals.app_bridge.on_air = true;
        compare(compact.color, Qt.rgba(140 / 255, 210 / 255, 140 / 255, 1));
        mousePress(compact, 20, 20, Qt.RightButton);
        mouseRelease(compact, 20, 20, Qt.RightButton);
        compare(T.names(raised), ["toggle_timecode_overlay", "toggle_timecode_overlay"]);
    }

    function test_mixer_pickers_raise_the_bridge_callbacks() {
        test_models.set_source_addresses(["Local", "10.0.0.7"]); // qmllint disable unqualified
        WindowGlobals.app_bridge.mixer_source_index = 1;
        WindowGlobals.app_bridge.mixer_deck = 0;
        WindowGlobals.app_bridge.live_deck = 3;
        const content = make(false, 4);
        const filter = item(content, "mixer_filter_selector");
        const assignment = item(content, "mixer_assignment_selector");
        compare(filter.current_text, "10.0.0.7");
        compare(assignment.current_text, "1");
        compare(filter.background, Qt.color("#282828"));

        mouseClick(filter);
        let rows = rows_of(WindowGlobals.popups.item(filter.popup_id));
        compare(rows.length, 2);
        mouseClick(rows[0], 20, 10);
        compare(recorder.last("mixer_filter_changed"), [3, "Local"]);
        compare(filter.current_index, 0, "the picker keeps the chosen row");

        mouseClick(assignment);
        rows = rows_of(WindowGlobals.popups.item(assignment.popup_id));
        compare(rows.map(r => r.text), ["1", "2"]);
        mouseClick(rows[1], 20, 10);
        compare(recorder.last("mixer_deck_changed"), [3, 1]);
        compare(recorder.calls, ["mixer_filter_changed", "mixer_deck_changed"]);

        // A choice beyond the rows (the list shrank while open) passes the empty text.
        filter.chosen(5);
        compare(recorder.last("mixer_filter_changed"), [3, ""]);
    }

    Component {
        id: other_window_component
        Window {
            width: 200
            height: 100
            transientParent: null
            visible: true
        }
    }

    function take_focus(window) {
        window.requestActivate();
        tryVerify(() => window.contentItem.activeFocus, 5000, "the window takes the focus");
    }

    function test_deck_pickers_close_when_the_user_turns_elsewhere_data() {
        return [
            { tag: "grid", stacked: false },
            { tag: "stacked", stacked: true },
        ];
    }

    // On trial the number list of deck 1 stayed open while the user clicked in another window; the
    // next click back in this one landed on row 3 and renumbered the deck.
    function test_deck_pickers_close_when_the_user_turns_elsewhere(data) {
        test_models.set_source_addresses(["Local", "10.0.0.7"]); // qmllint disable unqualified
        const window = test_case.Window.window;
        take_focus(window);
        const content = make(data.stacked, 4);
        const picker = item(item(content, "deck_panel_1"), "number_picker");
        mouseClick(picker);
        const row_at = rows_of(WindowGlobals.popups.item(picker.popup_id))[2].mapToItem(test_case, 20, 10);

        const other = createTemporaryObject(other_window_component, test_case);
        take_focus(other);
        compare(WindowGlobals.popups.open_count, 0, "the list closed when the window lost the focus");
        take_focus(window);
        mouseClick(test_case, row_at.x, row_at.y);
        compare(recorder.count("choose_source_deck"), 0, "the click back in the window renumbered no deck");
        compare(picker.current_index, 0);

        // A click elsewhere in the window (here, beside the content) closes the list as well.
        WindowGlobals.popups.close_all();
        recorder.clear();
        mouseClick(picker);
        compare(WindowGlobals.popups.open_count, 1);
        mouseClick(test_case, 1300, 950);
        compare(WindowGlobals.popups.open_count, 0);
        compare(recorder.calls, [], "and chooses nothing");
    }

    function test_deck_count_change_rebuilds_the_rows_data() {
        return [
            { tag: "grid", stacked: false },
            { tag: "stacked", stacked: true },
        ];
    }

    function test_deck_count_change_rebuilds_the_rows(data) {
        const content = make(data.stacked, 4);
        // Panel-local state: it must not survive a rebuild.
        item(content, "deck_panel_1").opacity = 0.5;
        item(content, "deck_panel_4").opacity = 0.5;
        WindowGlobals.app_bridge.deck_count = 6;
        waitForRendering(content);
        compare(item(content, "deck_panel_1").opacity, 1, "rebuilt although the grid still shows four");
        compare(item(content, "deck_panel_4").opacity, 1);
        compare(T.find(content, "deck_panel_6") !== null, data.stacked);
        WindowGlobals.app_bridge.two_decks_mode = true;
        waitForRendering(content);
        verify(T.find(content, "deck_panel_3") === null);
        compare(item(content, "deck_panel_2").deck_number, 2);
    }

    function test_layout_switch_builds_fresh_panels() {
        const content = make(false, 4);
        item(content, "deck_panel_2").opacity = 0.5;
        content.stacked_layout = true;
        waitForRendering(content);
        verify(item(content, "deck_panel_2") instanceof DeckPanelCompact, "stacked rows hold compact panels");
        verify(!(item(content, "deck_panel_2") instanceof DeckPanel));
        content.stacked_layout = false;
        waitForRendering(content);
        verify(item(content, "deck_panel_2") instanceof DeckPanel, "grid rows hold grid panels");
        verify(!(item(content, "deck_panel_2") instanceof DeckPanelCompact));
        compare(item(content, "deck_panel_2").opacity, 1);
    }

    function test_panels_read_their_own_rows_data() {
        return [
            { tag: "stacked", stacked: true },
            { tag: "grid", stacked: false },
        ];
    }

    // Grid and stacked rows bind their panels separately, so both are checked.
    function test_panels_read_their_own_rows(data) {
        test_models.set_deck_title_rows(["Intro", "Anthem"]); // qmllint disable unqualified
        WindowGlobals.app_bridge.live_deck = 2;
        const content = make(data.stacked, 4);
        compare(item(content, "deck_panel_1").title, "Intro");
        compare(item(content, "deck_panel_2").title, "Anthem");
        compare(item(content, "deck_panel_3").title, "", "a missing row reads empty");
        compare(item(content, "deck_panel_3").deck_number, 3);
        compare(item(content, "deck_panel_3").source_address_index, -1);
        compare(item(content, "deck_panel_3").source_deck_index, 0);
        for (let deck = 1; deck <= 4; ++deck) {
            const panel = item(content, "deck_panel_" + deck);
            compare(panel.live_deck, 2);
            verify(panel.cues === WindowGlobals.app_bridge.decks[deck - 1].cues, "the deck's own cue model, by identity");
            verify(panel.source_addresses === WindowGlobals.app_bridge.source_addresses, "one shared source list");
        }
        WindowGlobals.app_bridge.decks[3].time_text = "00:01:02:03";
        compare(item(content, "deck_panel_4").time_text, "00:01:02:03");
        compare(item(content, "deck_panel_3").time_text, "00:00:00:00");
        WindowGlobals.app_bridge.decks[3].time_text = "00:00:00:00";

        // Every other input follows its own deck's value of the same name: a value told apart per
        // deck and per input.
        const inputs = [
            ["artist", deck => "Artist " + deck],
            ["setlist_offset", deck => "01:00:0" + deck + ":00"],
            ["bpm", deck => 120 + deck + 0.25],
            ["level", deck => deck / 8],
            ["progress", deck => deck / 10],
            ["beat", deck => deck],
        ];
        for (const [name, value] of inputs) {
            const before = [];
            for (let deck = 1; deck <= 4; ++deck) {
                before.push(WindowGlobals.app_bridge.decks[deck - 1][name]);
                WindowGlobals.app_bridge.decks[deck - 1][name] = value(deck);
                compare(WindowGlobals.app_bridge.decks[deck - 1][name], value(deck), name);
            }
            for (let deck = 1; deck <= 4; ++deck) {
                const shown = item(content, "deck_panel_" + deck)[name];
                if (typeof shown === "number")
                    fuzzyCompare(shown, value(deck), 1e-6, name + " of deck " + deck);
                else
                    compare(shown, value(deck), name + " of deck " + deck);
            }
            for (let deck = 1; deck <= 4; ++deck)
                WindowGlobals.app_bridge.decks[deck - 1][name] = before[deck - 1];
        }
        // The source rows are the program's to replace, never QML's to edit.
        test_models.set_deck_source_rows([11, 12, 13, 14], [21, 22, 23, 24]);
        for (let deck = 1; deck <= 4; ++deck) {
            const panel = item(content, "deck_panel_" + deck);
            compare([panel.source_address_index, panel.source_deck_index], [10 + deck, 20 + deck], "deck " + deck);
        }
    }
}
