// DeckControlPanel and ControlWindow: the deck choice, the ten commands, deck count changes,
// the rows' sizes, and the window's margins, limits and commands reaching its backend.
import QtQuick
import QtTest
import Quillmarsh.Deck
import Quillmarsh.ControlWindow
import Quillmarsh.Ui

TestCase {
    id: test_case
    name: "DeckControlPanel"
    width: 800
    height: 400
    visible: true
    when: windowShown

    Component {
        id: panel_component
        DeckControlPanel {
            x: 0
            y: 0
            width: 700
            height: 110
        }
    }

    Component {
        id: window_component
        ControlWindow {
            backend: control_fixture.backend // qmllint disable unqualified
        }
    }

    SignalSpy { id: command_spy; signalName: "deck_command" }

    function cleanup() {
        WindowGlobals.app_bridge.deck_count = 4;
    }

    function make(properties) {
        const panel = createTemporaryObject(panel_component, test_case, properties || {});
        command_spy.clear();
        command_spy.target = panel;
        panel.force_layout();
        return panel;
    }

    function deck_buttons(panel) {
        const row = findChild(panel, "deck_row");
        let buttons = [];
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].objectName === "ControlTransportRow")
                buttons.push(row.children[i]);
        }
        buttons.sort((a, b) => a.deck_index - b.deck_index);
        return buttons;
    }

    function lit_decks(panel) {
        let lit = [];
        const buttons = deck_buttons(panel);
        for (let i = 0; i < buttons.length; ++i) {
            const face = Qt.colorEqual(buttons[i].background, "#646464");
            verify(face || Qt.colorEqual(buttons[i].background, "#1e1e1e"), buttons[i].text);
            if (face)
                lit.push(i + 1);
        }
        return lit;
    }

    function click(button, mouse_button) {
        mouseClick(button, button.width / 2, button.height / 2, mouse_button === undefined ? Qt.LeftButton : mouse_button);
    }

    function commands() {
        let raised = [];
        for (let i = 0; i < command_spy.count; ++i) {
            const a = command_spy.signalArguments[i];
            raised.push([a[0], a[1], a[2]]);
        }
        return raised;
    }

    function test_buttons_and_colours() {
        const panel = make();
        compare(deck_buttons(panel).map(b => b.text), ["Deck 1", "Deck 2", "Deck 3", "Deck 4"]);
        compare(lit_decks(panel), []);
        compare(findChild(panel, "play_button").text, "Play/Pause");
        compare(findChild(panel, "play_button").background, Qt.color("#2e8b57"));
        compare(findChild(panel, "cue_button").text, "Cue");
        compare(findChild(panel, "cue_button").background, Qt.color("#004696"));
        for (let n = 1; n <= 8; ++n) {
            const hot = findChild(panel, "hot_cue_" + n);
            compare(hot.text, "Hot " + n);
            compare(hot.background, Qt.color("#1f1f1f"));
        }
    }

    function test_commands_carry_the_chosen_deck() {
        const panel = make();
        click(findChild(panel, "play_button"));
        compare(commands(), [["play", 0, 0]], "no deck chosen yet");
        command_spy.clear();

        click(deck_buttons(panel)[2]);
        compare(panel.deck, 3);
        compare(lit_decks(panel), [3]);
        compare(command_spy.count, 0, "choosing a deck raises nothing");
        click(findChild(panel, "hot_cue_5"));
        click(findChild(panel, "cue_button"));
        compare(commands(), [["hotcue", 3, 5], ["cue", 3, 0]]);
        command_spy.clear();

        click(deck_buttons(panel)[2]);
        compare(command_spy.count, 0, "the chosen deck again raises nothing");
        compare(lit_decks(panel), [3]);
        for (let n = 1; n <= 8; ++n)
            click(findChild(panel, "hot_cue_" + n));
        compare(commands().map(c => c[2]), [1, 2, 3, 4, 5, 6, 7, 8]);
    }

    function test_deck_count_changes_keep_the_chosen_deck() {
        const panel = make({ deck_count: 4 });
        click(deck_buttons(panel)[1]);
        panel.deck_count = 6;
        panel.force_layout();
        compare(deck_buttons(panel).map(b => b.text),
                ["Deck 1", "Deck 2", "Deck 3", "Deck 4", "Deck 5", "Deck 6"]);
        compare(lit_decks(panel), [2]);
        click(deck_buttons(panel)[5]);
        compare(lit_decks(panel), [6]);
        panel.deck_count = 4;
        panel.force_layout();
        compare(deck_buttons(panel).length, 4);
        compare(lit_decks(panel), [], "deck 6 stays chosen with no button for it");
        command_spy.clear();
        click(findChild(panel, "hot_cue_2"));
        click(findChild(panel, "play_button"));
        compare(commands(), [["hotcue", 6, 2], ["play", 6, 0]]);
    }

    function test_right_click_or_press_alone_raise_nothing() {
        const panel = make();
        const play = findChild(panel, "play_button");
        click(play, Qt.RightButton);
        click(deck_buttons(panel)[1], Qt.RightButton);
        compare(panel.deck, 0);
        mousePress(play, 5, 5, Qt.LeftButton);
        mousePress(deck_buttons(panel)[0], 5, 5, Qt.LeftButton);
        compare(command_spy.count, 0);
        compare(panel.deck, 0);
        mouseRelease(play, 5, 5, Qt.LeftButton);
        mouseRelease(deck_buttons(panel)[0], 5, 5, Qt.LeftButton);
    }

    function row_heights(panel) {
        panel.force_layout();
        const heights = [];
        for (const name of ["deck_row", "transport_row", "hot_cue_row"])
            heights.push(findChild(panel, name).height);
        return heights;
    }

    function test_heights_data() {
        return [
            { tag: "preferred", height: 110, rows: [30, 40, 40] },
            { tag: "between the minimum and preferred", height: 100, rows: [20, 40, 40] },
            { tag: "minimum", height: 90, rows: [10, 40, 40] },
            { tag: "extra height shared equally", height: 200, rows: [60, 70, 70] }
        ];
    }

    function test_heights(data) {
        const panel = make({ height: data.height });
        compare(panel.minimum_height, 90);
        compare(panel.implicitHeight, 110);
        compare(row_heights(panel), data.rows);
        const deck_row = findChild(panel, "deck_row");
        for (const b of deck_buttons(panel)) {
            compare(b.y, 0);
            compare(b.height, deck_row.height, "deck buttons fill their row");
        }
        const play = findChild(panel, "play_button");
        compare(play.y, 10);
        compare(play.height, data.rows[1] - 10);
        const hot = findChild(panel, "hot_cue_8");
        compare(hot.y, 10);
        compare(hot.height, data.rows[2] - 10);
    }

    function test_widths() {
        const panel = make({ width: 1000 });
        const natural = name => Math.ceil(findChild(panel, name).implicitWidth);
        let hot_sum = 0;
        for (let n = 1; n <= 8; ++n)
            hot_sum += natural("hot_cue_" + n);
        let deck_sum = 0;
        for (const b of deck_buttons(panel))
            deck_sum += Math.ceil(b.implicitWidth);
        const transport = natural("play_button") + natural("cue_button") + 10;
        compare(panel.minimum_width, Math.max(deck_sum + 30, transport, hot_sum + 35));

        // Extra width in a row goes to its buttons alike, so buttons of one label width stay equal.
        const buttons = deck_buttons(panel);
        const extra = (1000 - deck_sum - 30) / 4;
        for (let i = 0; i < buttons.length; ++i)
            fuzzyCompare(buttons[i].width, Math.ceil(buttons[i].implicitWidth) + extra, 0.01);
        const last = buttons[3];
        fuzzyCompare(last.x + last.width, 1000, 0.01);
        const play = findChild(panel, "play_button");
        const cue = findChild(panel, "cue_button");
        fuzzyCompare(play.width - natural("play_button"), cue.width - natural("cue_button"), 0.01);
        fuzzyCompare(cue.x, play.width + 10, 0.01);
    }

    function make_window() {
        const window = createTemporaryObject(window_component, test_case);
        control_fixture.take_sent(); // qmllint disable unqualified
        return window;
    }

    function test_window_frames_the_panel() {
        WindowGlobals.app_bridge.deck_count = 6;
        const window = make_window();
        window.width = 800;
        window.height = 400;
        window.visible = true;
        tryCompare(window.contentItem, "width", 800);
        tryCompare(window.contentItem, "height", 400);
        const panel = findChild(window.contentItem, "DeckControlPanel");
        const content = findChild(window.contentItem, "control_content");
        content.force_layout();
        panel.force_layout();
        compare([panel.x, panel.y, panel.width, panel.height], [10, 10, 780, 380]);
        compare(row_heights(panel), [120, 130, 130]);
        compare(window.title, "Control");
        compare(window.color, Qt.color("#1c1c1c"));
        compare([window.minimumWidth, window.maximumWidth, window.minimumHeight, window.maximumHeight],
                [400, 800, 200, 400], "the window's own limits");
        compare(content.minimum_height, 110, "the content's minimum stays its own");
        compare(content.minimum_width, panel.minimum_width + 20);
        compare(deck_buttons(panel).length, 6, "the panel follows the bridge's deck count");
        WindowGlobals.app_bridge.deck_count = 4;
        panel.force_layout();
        compare(deck_buttons(panel).length, 4);
        window.visible = false;
    }

    // The press reaches the backend, which posts the command to the gateway behind the chosen deck.
    function test_window_forwards_the_panels_commands() {
        WindowGlobals.app_bridge.deck_count = 6;
        control_fixture.route(5, 0x0A000105, 3); // qmllint disable unqualified
        const window = make_window();
        window.visible = true;
        const panel = findChild(window.contentItem, "DeckControlPanel");
        panel.force_layout();
        waitForRendering(panel);
        click(deck_buttons(panel)[4]);
        click(findChild(panel, "hot_cue_2"));
        compare(control_fixture.take_sent(), [["10.0.1.5", 7000, control_fixture.datagram("hotcue", 2, 3)]]); // qmllint disable unqualified
        window.visible = false;
    }
}
