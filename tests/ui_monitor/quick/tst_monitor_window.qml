// The Monitor window: its UI scale, one view per shown deck under the zoom strip, the strip's buttons and
// help, the drag, double click and Escape, and the right-click menu with its ticks; and a picture of the
// whole window at 1280 x 720 with four decks.
import QtQuick
import QtTest
import Quillmarsh.Ui
import Quillmarsh.MonitorWindow

TestCase {
    id: test_case
    name: "MonitorWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: window_component
        MonitorWindow {
            visible: true
        }
    }

    SignalSpy { id: close_spy; signalName: "close_monitor" }
    SignalSpy { id: move_spy; signalName: "move_window" }
    SignalSpy { id: zoom_spy; signalName: "zoom" }
    SignalSpy { id: maximize_spy; signalName: "toggle_maximized" }
    SignalSpy { id: fullscreen_spy; signalName: "toggle_fullscreen" }
    SignalSpy { id: static_spy; signalName: "toggle_static_waveforms" }

    readonly property var spies: [close_spy, move_spy, zoom_spy, maximize_spy, fullscreen_spy, static_spy]

    function init() {
        const bridge = WindowGlobals.app_bridge;
        bridge.two_decks_mode = false;
        bridge.deck_count = 4;
        bridge.live_deck = 0;
        WindowGlobals.ui_scale.scale = 1.0;
    }

    function cleanup() {
        WindowGlobals.popups.close_all();
    }

    function make(width, height) {
        const win = createTemporaryObject(window_component, test_case, { width: width || 1280, height: height || 720 });
        verify(win !== null);
        WindowGlobals.popups.attach_to(win.contentItem);
        for (const spy of test_case.spies) {
            spy.clear();
            spy.target = win;
        }
        tryVerify(() => win.visible && win.contentItem.width === win.width, 2000);
        waitForRendering(win.contentItem);
        settle(win);
        return win;
    }

    // The box layouts place their children at the next polish, nested ones one after the other.
    function settle(win) {
        for (let round = 0; round < 3; ++round) {
            waitForItemPolished(part(win, "deck_stack"));
            waitForItemPolished(part(win, "button_row"));
        }
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name);
        verify(item !== null, name);
        return item;
    }

    function views(win) {
        const stack = part(win, "deck_stack");
        const out = [];
        for (let i = 0; i < stack.children.length; ++i) {
            if (stack.children[i].objectName === "WaveformMonitorView")
                out.push(stack.children[i]);
        }
        return out;
    }

    function menu(win) {
        const id = win.content.menu_popup;
        return id !== 0 ? WindowGlobals.popups.item(id) : null;
    }

    function row(menu_item, name) {
        const item = findChild(menu_item, name);
        verify(item !== null, name);
        return item;
    }

    function tick_shown(menu_item, name) {
        return findChild(row(menu_item, name), "check").visible;
    }

    function test_window_settings() {
        const win = make();
        compare(win.title, "Monitor");
        compare(win.objectName, "MonitorWindow");
        verify((win.flags & Qt.FramelessWindowHint) !== 0, "frameless");
        verify((win.flags & Qt.WindowStaysOnTopHint) === 0, "not on top until floating");
        compare(win.color, Qt.color("#1c1c1c"));
        verify(WindowGlobals.style_palette.dark);
        compare([win.fullscreen, win.static_waveforms, win.floating], [false, false, false]);
        const content = part(win, "MonitorContent");
        const at = content.mapToItem(null, 0, 0);
        compare([at.x, at.y, content.width, content.height], [8, 8, 1264, 704]);
        const shortcut = part(win, "shortcut_scope");
        compare([shortcut.width, shortcut.height, shortcut.x, shortcut.y], [0, 0, 632, 352]);
        win.content.floating = true;
        verify((win.flags & Qt.WindowStaysOnTopHint) !== 0, "on top while floating");
        verify(win.floating);
    }

    function test_ui_scale_from_the_window_size_data() {
        return [
            { tag: "1280 x 720", w: 1280, h: 720, scale: 1.0 },
            { tag: "1920 x 1080", w: 1920, h: 1080, scale: 1.5 },
            { tag: "1600 x 720 the height decides", w: 1600, h: 720, scale: 1.0 },
            { tag: "640 x 360 raised to the floor", w: 640, h: 360, scale: 0.6 },
            { tag: "2560 x 1440", w: 2560, h: 1440, scale: 2.0 },
            { tag: "3840 x 2160 cut to the ceiling", w: 3840, h: 2160, scale: 2.5 },
        ];
    }

    function test_ui_scale_from_the_window_size(data) {
        // At creation.
        WindowGlobals.ui_scale.scale = 1.234;
        let win = make(data.w, data.h);
        tryVerify(() => Math.abs(WindowGlobals.ui_scale.scale - data.scale) < 1e-9, 2000, "at creation");
        compare(WindowGlobals.ui_scale.height, data.h);
        win.destroy();
        // And on every resize (applied when the window system reports it): the width rewrites the scale,
        // the height both.
        win = make(1280, 720);
        tryCompare(WindowGlobals.ui_scale, "scale", 1.0);
        win.width = data.w;
        tryVerify(() => Math.abs(WindowGlobals.ui_scale.scale - Math.min(Math.max(Math.min(data.w / 1280, 1), 0.6), 2.5)) < 1e-9,
                  2000, "the width alone");
        compare(WindowGlobals.ui_scale.height, 720);
        win.height = data.h;
        tryVerify(() => Math.abs(WindowGlobals.ui_scale.scale - data.scale) < 1e-9, 2000, "then the height");
        tryCompare(WindowGlobals.ui_scale, "height", data.h);
    }

    function test_one_view_per_shown_deck_data() {
        return [
            { tag: "two-deck mode of six", two: true, count: 6, views: 2 },
            { tag: "four decks", two: false, count: 4, views: 4 },
            { tag: "six decks", two: false, count: 6, views: 6 },
            { tag: "none: only the strip", two: false, count: 0, views: 0 },
            { tag: "negative: only the strip", two: false, count: -3, views: 0 },
        ];
    }

    function test_one_view_per_shown_deck(data) {
        const bridge = WindowGlobals.app_bridge;
        bridge.two_decks_mode = data.two;
        bridge.deck_count = data.count;
        const win = make();
        const shown = views(win);
        compare(shown.length, data.views);
        const strip = part(win, "MonitorPartA");
        compare([strip.y, strip.height, strip.width], [0, 35, 1264]);
        // Deck 1 at the top, the rest sharing the height under the strip in deck order.
        shown.sort((a, b) => a.y - b.y);
        for (let i = 0; i < shown.length; ++i) {
            compare(shown[i].deck_number, i + 1);
            fuzzyCompare(shown[i].height, (704 - 35) / data.views, 1);
            compare(shown[i].width, 1264);
        }
        // The count follows the bridge.
        bridge.two_decks_mode = !data.two;
        bridge.deck_count = 6;
        settle(win);
        wait(0);
        compare(views(win).length, data.two ? 6 : 2);
    }

    function test_window_limits_follow_the_content_data() {
        return [
            { tag: "only the strip", two: false, count: 0, views: 0 },
            { tag: "two-deck mode of six", two: true, count: 6, views: 2 },
            { tag: "four decks", two: false, count: 4, views: 4 },
            { tag: "six decks", two: false, count: 6, views: 6 },
        ];
    }

    // A view needs its information column's top and bottom rows, the top padding and the two gaps.
    function rows_needed(view) {
        return findChild(view, "header_row").height + findChild(view, "offset_row").height + 30;
    }

    // The least and most window size is the strip and the views stacked under it, plus 8 on each side;
    // at its least height every view still holds its rows.
    function test_window_limits_follow_the_content(data) {
        const bridge = WindowGlobals.app_bridge;
        bridge.two_decks_mode = data.two;
        bridge.deck_count = data.count;
        const win = make();
        const shown = views(win);
        compare(shown.length, data.views);
        let needed = 35;
        for (const view of shown)
            needed += rows_needed(view);
        verify(data.views === 0 || needed > 35 + 40 * data.views, "a view needs more than a few pixels");
        compare(win.minimumWidth, 105 + 16);
        compare(win.minimumHeight, Math.ceil(needed + 16));
        // Qt's largest window size: the views have no most height. The strip alone is 35 high at most.
        compare(win.maximumWidth, 16777215);
        compare(win.maximumHeight, data.views === 0 ? 35 + 16 : 16777215);

        win.height = win.minimumHeight;
        tryCompare(win, "height", win.minimumHeight);
        settle(win);
        verify(win.height >= win.minimumHeight, "the limit follows the smaller scale");
        for (const view of views(win))
            verify(view.height >= rows_needed(view) - 0.5, "deck " + view.deck_number + ": " + view.height + " for " + rows_needed(view));
    }

    function test_strip_buttons_sit_at_the_right_end_and_zoom() {
        const win = make();
        const strip = part(win, "MonitorPartA");
        const names = ["zoom_in", "zoom_out", "zoom_reset"];
        const xs = names.map(name => part(win, name).x);
        compare(xs, [1164, 1199, 1234]);
        for (const name of names) {
            const button = part(win, name);
            compare([button.y, button.width, button.height], [0, 30, 30]);
            compare(button.background, Qt.color("#4a4a4a"));
        }
        const spacer = part(win, "spacer");
        compare([spacer.x, spacer.width, spacer.height], [0, 1159, 30]);
        compare([part(win, "zoom_in").text, part(win, "zoom_out").text], ["+", "-"]);
        verify(String(part(win, "zoom_reset").icon).endsWith("icons/refresh.svg"));

        for (const name of names)
            mouseClick(part(win, name), 15, 15);
        compare(zoom_spy.count, 3);
        compare([zoom_spy.signalArguments[0][0], zoom_spy.signalArguments[1][0], zoom_spy.signalArguments[2][0]], [1, -1, 0]);
        compare(win.content.menu_popup, 0, "a click on a button opens no menu");
        // A right click on a button is the button's; on the strip's empty part it opens the menu.
        mousePress(part(win, "zoom_in"), 15, 15, Qt.RightButton);
        mouseRelease(part(win, "zoom_in"), 15, 15, Qt.RightButton);
        compare(win.content.menu_popup, 0);
        mousePress(strip, 400, 10, Qt.RightButton);
        mouseRelease(strip, 400, 10, Qt.RightButton);
        verify(win.content.menu_popup !== 0, "the strip lets the press through");
        compare([win.content.menu_x, win.content.menu_y], [400, 10]);
    }

    function test_help_after_the_rest_below_the_pointer_and_closed_on_leave() {
        const win = make();
        const strip = part(win, "MonitorPartA");
        const help = strip.help_area;
        compare(help.delay, 500);
        compare(strip.help_text, "Right Click (=ↀωↀ=)");
        mouseMove(strip, 300, 12);
        verify(help.waiting);
        compare(strip.popup_id, 0);
        tryVerify(() => strip.popup_id !== 0, 2000, "shown after the rest");
        const popup = WindowGlobals.popups.item(strip.popup_id) as HelpPopupFrame;
        // The strip sits at the content's (0, 0), 8 px into the window.
        compare([popup.x, popup.y], [8 + 300, 8 + 12 + 8]);
        compare(popup.text, "Right Click (=ↀωↀ=)");
        // A press over the strip still reaches the content.
        mousePress(strip, 300, 12);
        mouseRelease(strip, 300, 12);
        verify(WindowGlobals.popups.is_open(strip.popup_id));
        mouseMove(win.content, 300, 300);
        compare(strip.popup_id, 0);
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_left_drag_raises_the_travel_from_the_press() {
        const win = make();
        mousePress(win.content, 100, 50, Qt.LeftButton);
        mouseMove(win.content, 130, 40, -1, Qt.LeftButton);
        mouseRelease(win.content, 130, 40, Qt.LeftButton);
        verify(move_spy.count >= 1);
        const last = move_spy.signalArguments[move_spy.count - 1];
        compare([last[0], last[1]], [30, -10]);
        // Neither the right nor the middle button drags.
        move_spy.clear();
        for (const button of [Qt.RightButton, Qt.MiddleButton]) {
            mousePress(win.content, 600, 400, button);
            mouseMove(win.content, 640, 420, -1, button);
            mouseRelease(win.content, 640, 420, button);
        }
        compare(move_spy.count, 0);
    }

    function test_double_click_toggles_maximized() {
        const win = make();
        mouseDoubleClickSequence(win.content, 600, 300);
        compare(maximize_spy.count, 1);
        compare(move_spy.count, 0, "a still double click moves nothing");
    }

    function test_escape_acts_only_in_full_screen() {
        const win = make();
        win.requestActivate();
        tryVerify(() => win.active, 2000, "the window takes the keyboard");
        keyClick(Qt.Key_Escape);
        compare(fullscreen_spy.count, 0, "not full screen: nothing");
        win.fullscreen = true;
        keyClick(Qt.Key_Escape);
        compare(fullscreen_spy.count, 1);
        win.fullscreen = false;
        keyClick(Qt.Key_Escape);
        compare(fullscreen_spy.count, 1);
    }

    function test_menu_geometry_rows_and_labels() {
        const win = make();
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        const m = menu(win);
        verify(m !== null);
        compare(m.objectName, "MonitorContextMenu");
        compare([m.x, m.y, m.width, m.height], [208, 308, 180, 128]);
        const panel = findChild(m, "panel");
        compare([panel.color, panel.border.color, panel.border.width, panel.radius],
                [Qt.color("#282828"), Qt.color("#464646"), 1, 4]);
        const names = ["close_row", "floating_row", "static_row", "fullscreen_row"];
        const labels = ["Close", "Floating", "Static Waveforms", "Fullscreen"];
        for (let i = 0; i < 4; ++i) {
            const r = row(m, names[i]);
            compare([r.x, r.y, r.width, r.height], [4, 4 + 32 * i, 172, 30]);
            const label = findChild(r, "label");
            compare(label.text, labels[i]);
            compare(label.Accessible.name, labels[i]);
            compare([label.x, label.width, label.font.pixelSize], [32, 132, 14]);
            compare(r.cursorShape, Qt.PointingHandCursor);
        }
        // Fresh: no ticks, and "Close" has none to show.
        for (const name of names)
            verify(!tick_shown(m, name), name);
        // The labels follow the scale, the rows keep their size.
        WindowGlobals.ui_scale.scale = 2.5;
        compare(findChild(row(m, "static_row"), "label").font.pixelSize, 35);
        compare(row(m, "static_row").height, 30);
    }

    function test_a_second_right_press_closes_the_first_menu() {
        const win = make();
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        const first = win.content.menu_popup;
        verify(first !== 0);
        // A right press on the open menu's row: the row takes only the left button, so the content opens
        // a new menu there, closing the first itself.
        const p = row(menu(win), "static_row").mapToItem(win.content, 20, 10);
        mousePress(win.content, p.x, p.y, Qt.RightButton);
        mouseRelease(win.content, p.x, p.y, Qt.RightButton);
        const second = win.content.menu_popup;
        verify(second !== 0 && second !== first);
        verify(!WindowGlobals.popups.is_open(first));
        compare(WindowGlobals.popups.open_count, 1);
        compare([win.content.menu_x, win.content.menu_y], [200 + 4 + 20, 300 + 68 + 10]);
        compare(static_spy.count, 0);
        // And one elsewhere.
        mousePress(win.content, 900, 500, Qt.RightButton);
        mouseRelease(win.content, 900, 500, Qt.RightButton);
        verify(!WindowGlobals.popups.is_open(second));
        compare(WindowGlobals.popups.open_count, 1);
        // A left press outside closes it too.
        mouseClick(win.content, 50, 600);
        compare(WindowGlobals.popups.open_count, 0);
    }

    function test_rows_act_then_close_the_menu_data() {
        return [
            { tag: "Close", name: "close_row", spy: "close" },
            { tag: "Floating", name: "floating_row", spy: "" },
            { tag: "Static Waveforms", name: "static_row", spy: "static" },
            { tag: "Fullscreen", name: "fullscreen_row", spy: "fullscreen" },
        ];
    }

    function test_rows_act_then_close_the_menu(data) {
        const win = make();
        const by_name = { close: close_spy, static: static_spy, fullscreen: fullscreen_spy };
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        mouseClick(row(menu(win), data.name), 40, 15);
        compare(win.content.menu_popup, 0);
        compare(WindowGlobals.popups.open_count, 0);
        for (const key of Object.keys(by_name))
            compare(by_name[key].count, key === data.spy ? 1 : 0, key);
        compare(win.content.floating, data.name === "floating_row");
        // Other buttons do nothing.
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        mouseClick(row(menu(win), data.name), 40, 15, Qt.MiddleButton);
        verify(win.content.menu_popup !== 0);
    }

    function test_ticks_follow_the_flags() {
        const win = make();
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        mouseClick(row(menu(win), "floating_row"), 40, 15);
        verify((win.flags & Qt.WindowStaysOnTopHint) !== 0);
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        const m = menu(win);
        verify(tick_shown(m, "floating_row"), "the next menu ticks Floating");
        verify(!tick_shown(m, "static_row") && !tick_shown(m, "fullscreen_row"));
        // The program's writes show at once in the open menu.
        win.static_waveforms = true;
        verify(tick_shown(m, "static_row"));
        win.fullscreen = true;
        verify(tick_shown(m, "fullscreen_row"));
        win.fullscreen = false;
        verify(!tick_shown(m, "fullscreen_row"));
        // Floating again turns both off.
        mouseClick(row(m, "floating_row"), 40, 15);
        verify((win.flags & Qt.WindowStaysOnTopHint) === 0);
        mousePress(win.content, 200, 300, Qt.RightButton);
        mouseRelease(win.content, 200, 300, Qt.RightButton);
        verify(!tick_shown(menu(win), "floating_row"));
        // The hover highlight.
        const r = row(menu(win), "close_row");
        const highlight = findChild(r, "highlight");
        compare(highlight.color, Qt.color("transparent"));
        mouseMove(r, 30, 10);
        compare(highlight.color, Qt.color("#3c3c3c"));
    }

    function rgb(colour) {
        return [Math.round(colour.r * 255), Math.round(colour.g * 255), Math.round(colour.b * 255)];
    }

    function near(actual, expected, what) {
        const a = rgb(actual);
        const b = rgb(Qt.color(expected));
        verify(Math.abs(a[0] - b[0]) <= 3 && Math.abs(a[1] - b[1]) <= 3 && Math.abs(a[2] - b[2]) <= 3,
               what + ": " + a + " vs " + b);
    }

    function test_picture_at_1280_by_720_with_four_decks() {
        WindowGlobals.app_bridge.live_deck = 3;
        const win = make(1280, 720);
        const shown = views(win);
        compare(shown.length, 4);
        const image = grabImage(win.contentItem);
        image.save(monitor_fixture.output_path("monitor_window_1280x720.png")); // qmllint disable unqualified
        compare([image.width, image.height], [1280, 720]);
        // The window's background in the padding.
        near(image.pixel(3, 3), "#1c1c1c", "padding");
        // The buttons' faces, 8 px into the window, at their x's; the strip's empty part shows the window.
        for (const x of [1164, 1199, 1234])
            near(image.pixel(8 + x + 15, 8 + 5), "#4a4a4a", "button at " + x);
        near(image.pixel(8 + 600, 8 + 20), "#1c1c1c", "strip's empty part");
        // Each panel: #1e1e1e at its edge, its information column #3c5f3c for the live deck, else #323232.
        shown.sort((a, b) => a.y - b.y);
        for (let i = 0; i < 4; ++i) {
            const view = shown[i];
            const top = 8 + view.y;
            near(image.pixel(8 + 2, top + view.height / 2), "#1e1e1e", "panel " + (i + 1));
            const info = findChild(view, "info_column");
            const at = info.mapToItem(win.contentItem, info.width - 5, info.height - 3);
            near(image.pixel(Math.round(at.x), Math.round(at.y)), i === 2 ? "#3c5f3c" : "#323232", "column " + (i + 1));
        }
    }
}
