// DeckWindow's QML: window settings, the width switch between panel and readout, the preferred size it
// reports, the background's buttons, and both resize handle parts (hidden by default).
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.DeckWindow

TestCase {
    id: test_case
    name: "DeckWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        DeckWindow {
            backend: deck_window_fixture.backend // qmllint disable unqualified
            deck_index: 2
            visible: true
        }
    }

    function init() {
        deck_window_fixture.take_calls(); // qmllint disable unqualified
        const deck = WindowGlobals.app_bridge.decks[2];
        deck.title = "Third";
        deck.artist = "Band";
        deck.time_text = "00:02:03:04";
        deck.bpm = 126;
        deck.beat = 2;
        deck.progress = 0.5;
    }

    function make(width, height, properties) {
        const props = properties || {};
        props.width = width;
        props.height = height;
        const win = createTemporaryObject(window_component, test_case, props);
        tryCompare(win.contentItem, "width", width);
        return win;
    }

    function calls() {
        return deck_window_fixture.take_calls(); // qmllint disable unqualified
    }

    function test_window_settings() {
        const win = make(640, 200);
        compare(win.title, "Deck 3");
        compare(win.color, Qt.color("#141414"));
        verify(win.flags & Qt.FramelessWindowHint, "no window frame");
        verify(win.flags & Qt.WindowStaysOnTopHint, "above other windows");
        compare([win.minimumWidth, win.minimumHeight], [300, 150]);
        const box = findChild(win.contentItem, "content_box");
        compare([box.x, box.y, box.width, box.height], [8, 8, 624, 184]);
        const background = findChild(win.contentItem, "deck_window_background");
        compare([background.x, background.y, background.width, background.height], [0, 0, 624, 184]);
    }

    function test_width_switch_data() {
        return [
            { tag: "499", width: 499, readout: true },
            { tag: "500", width: 500, readout: false },
            { tag: "300", width: 300, readout: true },
            { tag: "800", width: 800, readout: false }
        ];
    }

    function test_width_switch(data) {
        const win = make(data.width, 220);
        const panel = findChild(win.contentItem, "deck_panel");
        const readout = findChild(win.contentItem, "track_readout");
        compare(readout !== null, data.readout, "readout");
        compare(panel !== null, !data.readout, "panel");
        const view = data.readout ? readout : panel;
        compare([view.x, view.y, view.width, view.height], [0, 0, data.width - 16, 204]);
        compare([view.deck_number, view.title, view.artist, view.time_text, view.bpm, view.beat, view.progress],
                [3, "Third", "Band", "00:02:03:04", 126, 2, 0.5]);
        const preferred = data.readout ? Qt.size(readout.implicitWidth, readout.implicitHeight)
                                       : Qt.size(findChild(panel, "panel_columns").implicitWidth,
                                                 Math.max(findChild(panel, "panel_columns").implicitHeight, 120));
        compare([win.preferred_view_width, win.preferred_view_height], [preferred.width, preferred.height]);
        verify(win.preferred_view_width > 0 && win.preferred_view_height > 0);
    }

    function test_crossing_500_makes_the_other_view_with_the_current_values() {
        const win = make(640, 200);
        WindowGlobals.app_bridge.decks[2].title = "Changed while wide";
        win.width = 499;
        tryVerify(() => findChild(win.contentItem, "track_readout") !== null);
        compare(findChild(win.contentItem, "deck_panel"), null);
        const readout = findChild(win.contentItem, "track_readout");
        compare([readout.title, readout.bpm_text], ["Changed while wide", "126.00 BPM"]);
        compare(win.preferred_view_width, readout.implicitWidth);
        win.width = 500;
        tryVerify(() => findChild(win.contentItem, "deck_panel") !== null);
        compare(findChild(win.contentItem, "track_readout"), null);
        compare(findChild(win.contentItem, "deck_panel").title, "Changed while wide");
    }

    // Presses on the readout fall through to the background; the 8 px margin takes nothing.
    function test_background_buttons_data() {
        return [
            { tag: "left press", button: Qt.LeftButton, press: true, release: false, calls: ["start_drag"] },
            { tag: "left release", button: Qt.LeftButton, press: false, release: true, calls: [] },
            { tag: "right press", button: Qt.RightButton, press: true, release: false, calls: [] },
            { tag: "right click", button: Qt.RightButton, press: true, release: true, calls: ["hide_window"] },
            { tag: "middle click", button: Qt.MiddleButton, press: true, release: true, calls: [] },
            { tag: "left in the margin", button: Qt.LeftButton, press: true, release: true, calls: [], margin: true },
            { tag: "right in the margin", button: Qt.RightButton, press: true, release: true, calls: [], margin: true }
        ];
    }

    function test_background_buttons(data) {
        const win = make(400, 220);
        const target = data.margin ? win.contentItem : findChild(win.contentItem, "deck_number_text");
        const x = data.margin ? 3 : 2;
        const y = data.margin ? 100 : 5;
        if (data.press)
            mousePress(target, x, y, data.button);
        if (data.release)
            mouseRelease(target, x, y, data.button);
        compare(calls(), data.calls);
        if (data.press && !data.release)
            mouseRelease(target, x, y, data.button);
        calls();
    }

    function test_handle_parts_hidden_by_default() {
        const win = make(640, 200);
        compare([win.show_system_resize_handles, win.show_manual_resize_handles], [false, false]);
        for (const part of ["DeckWindowPartB", "DeckWindowPartC"]) {
            const loader = findChild(win.contentItem, part);
            compare([loader.active, loader.item], [false, null], part);
        }
        compare(findChild(win.contentItem, "system_resize_handle_0"), null);
        compare(findChild(win.contentItem, "manual_resize_handle_corner"), null);
    }

    // With W x H = 640 x 200; each press raises its code; a right press raises nothing.
    function test_system_handles_data() {
        return [
            { tag: "0 west", code: 0, rect: [0, 14, 6, 172], cursor: Qt.SizeHorCursor },
            { tag: "1 east", code: 1, rect: [634, 14, 6, 172], cursor: Qt.SizeHorCursor },
            { tag: "2 north", code: 2, rect: [14, 0, 612, 6], cursor: Qt.SizeVerCursor },
            { tag: "3 south", code: 3, rect: [14, 194, 612, 6], cursor: Qt.SizeVerCursor },
            { tag: "4 north-west", code: 4, rect: [0, 0, 14, 14], cursor: Qt.SizeFDiagCursor },
            { tag: "5 north-east", code: 5, rect: [626, 0, 14, 14], cursor: Qt.SizeBDiagCursor },
            { tag: "6 south-west", code: 6, rect: [0, 186, 14, 14], cursor: Qt.SizeBDiagCursor },
            { tag: "7 south-east", code: 7, rect: [626, 186, 14, 14], cursor: Qt.SizeFDiagCursor }
        ];
    }

    function test_system_handles(data) {
        const win = make(640, 200, { show_system_resize_handles: true });
        const part = findChild(win.contentItem, "DeckWindowPartB");
        compare([part.x, part.y, part.width, part.height], [0, 0, 640, 200]);
        compare(part.item.color, Qt.color("transparent"));
        const handle = findChild(win.contentItem, "system_resize_handle_" + data.code);
        compare([handle.x, handle.y, handle.width, handle.height], data.rect);
        compare(handle.cursorShape, data.cursor);
        mouseClick(handle, handle.width / 2, handle.height / 2, Qt.RightButton);
        compare(calls(), []);
        mousePress(handle, handle.width / 2, handle.height / 2, Qt.LeftButton);
        compare(calls(), ["resize_requested " + data.code]);
        mouseRelease(handle, handle.width / 2, handle.height / 2, Qt.LeftButton);
        compare(calls(), []);
    }

    // With W x H = 640 x 200; a drag of (+40, +25) from the press asks for the size it gives.
    function test_manual_handles_data() {
        return [
            { tag: "right edge", name: "right", rect: [634, 0, 6, 186], cursor: Qt.SizeHorCursor, size: "680 200" },
            { tag: "bottom edge", name: "bottom", rect: [0, 194, 626, 6], cursor: Qt.SizeVerCursor, size: "640 225" },
            { tag: "corner", name: "corner", rect: [626, 186, 14, 14], cursor: Qt.SizeFDiagCursor, size: "680 225" }
        ];
    }

    function test_manual_handles(data) {
        const win = make(640, 200, { show_manual_resize_handles: true });
        compare(findChild(win.contentItem, "DeckWindowPartB").item, null);
        const handle = findChild(win.contentItem, "manual_resize_handle_" + data.name);
        compare([handle.x, handle.y, handle.width, handle.height], data.rect);
        compare(handle.cursorShape, data.cursor);
        mouseMove(handle, 3, 3);
        compare(calls(), [], "a move without a press asks nothing");
        mousePress(handle, 3, 3, Qt.LeftButton);
        mouseMove(handle, 3 + 40, 3 + 25, -1, Qt.LeftButton);
        compare(calls(), ["resize_to " + data.size]);
        mouseRelease(handle, 3 + 40, 3 + 25, Qt.LeftButton);
        mouseMove(handle, 3, 3);
        compare(calls(), []);
    }
}
