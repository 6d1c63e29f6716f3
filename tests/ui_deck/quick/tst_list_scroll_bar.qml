// ListScrollBar: thumb size and place from the list's heights, showing and hiding, hover, press and drag.
import QtQuick
import QtTest
import Quillmarsh.Deck

TestCase {
    id: test_case
    name: "ListScrollBar"
    width: 400
    height: 400
    visible: true
    when: windowShown

    // A 300 x 200 list at the window's origin, so its coordinates are the window's.
    Component {
        id: view_component
        ListScrollView {
            x: 0
            y: 0
            width: 300
            height: 200
            content_height: 1000
        }
    }

    function make(content) {
        const view = createTemporaryObject(view_component, test_case, { content_height: content });
        return view;
    }

    function handle(view) { return findChild(view.scroll_bar, "DeckWidgetPart").item; }
    function fade(view) { return findChild(view.scroll_bar, "handle_fade"); }
    function fill(view) { return findChild(view.scroll_bar, "handle_fill"); }
    function strip(view) { return findChild(view.scroll_bar, "touch_strip"); }

    function test_geometry_data() {
        return [
            { tag: "content shorter", content: 100, scroll: 0, needed: false, max: 1, length: 400, track: 0, top: 0 },
            { tag: "content as tall as the view", content: 200, scroll: 0, needed: false, max: 1, length: 200, track: 0, top: 0 },
            { tag: "1000 in 200 at the top", content: 1000, scroll: 0, needed: true, max: 800, length: 40, track: 160, top: 0 },
            { tag: "1000 in 200 scrolled 400", content: 1000, scroll: 400, needed: true, max: 800, length: 40, track: 160, top: 80 },
            { tag: "1000 in 200 at the end", content: 1000, scroll: 800, needed: true, max: 800, length: 40, track: 160, top: 160 },
            { tag: "very long content", content: 100000, scroll: 0, needed: true, max: 99800, length: 20, track: 180, top: 0 },
        ];
    }

    function test_geometry(data) {
        const view = make(data.content);
        const bar = view.scroll_bar;
        view.flickable.contentY = data.scroll;
        compare(bar.viewport_y, -data.scroll, "scrolling the list moves the bar's position");
        compare(bar.needed, data.needed);
        compare(bar.max_scroll, data.max);
        compare(bar.handle_length, data.length);
        compare(bar.track_length, data.track);
        compare(bar.handle_y, data.top);
        compare(handle(view) !== null, data.needed, "the thumb exists only while the content is taller");
        compare(strip(view).enabled, data.needed);
        compare(findChild(bar, "strip_clip").clip, !data.needed, "clipped away while the list fits");
        if (data.needed) {
            compare([fade(view).x, fade(view).y, fade(view).width, fade(view).height], [293, data.top, 5, data.length]);
            const s = strip(view);
            compare([s.x, s.y, s.width, s.height], [286, 0, 14, 200]);
        }
    }

    function test_untouched_thumb_is_transparent() {
        const view = make(1000);
        compare(view.scroll_bar.shown, false);
        compare(fade(view).opacity, 0);
        compare(String(fill(view).color), "#bebebe");
        compare(fill(view).radius, 2.5);
        compare(findChild(view.scroll_bar, "hide_timer").running, false);
    }

    function test_thumb_comes_and_goes_with_the_content() {
        const view = make(100);
        compare(handle(view), null);
        view.content_height = 600;
        verify(handle(view) !== null);
        compare(fade(view).height, 200 * 200 / 600);
        view.content_height = 150;
        compare(handle(view), null);
    }

    function test_a_new_thumb_starts_at_its_bound_values() {
        const view = make(1000);
        view.flickable.contentY = 50;
        view.content_height = 150;
        compare(handle(view), null);
        view.content_height = 1000;
        compare(fade(view).opacity, 0.85, "no fade for a thumb created while the list is moving");
        compare(fade(view).width, 5);
    }

    function test_scrolling_shows_the_thumb_until_the_timer_fires() {
        const view = make(1000);
        const bar = view.scroll_bar;
        const timer = findChild(bar, "hide_timer");
        view.flickable.contentY = 100;
        compare(bar.shown, true);
        compare(timer.running, true);
        compare(timer.interval, 800);
        tryCompare(fade(view), "opacity", 0.85, 1000, "fades in over 200 ms");
        bar.hide_elapsed();
        compare(bar.shown, false);
        compare(timer.running, false);
        tryCompare(fade(view), "opacity", 0, 1000);
        view.flickable.contentY = 120;
        compare(bar.shown, true, "the next move shows it again");
        compare(timer.running, true);
    }

    function test_every_move_restarts_the_hide_count() {
        const view = make(1000);
        const timer = findChild(view.scroll_bar, "hide_timer");
        view.flickable.contentY = 100;
        const spy = createTemporaryObject(signal_spy, test_case, { target: timer, signalName: "runningChanged" });
        view.flickable.contentY = 200;
        compare(spy.count, 2, "stopped and started again: 800 ms count from the last move");
        compare(timer.running, true);
    }

    Component { id: signal_spy; SignalSpy {} }

    function test_press_on_the_track_centres_the_thumb_on_the_pointer() {
        const view = make(1000);
        const bar = view.scroll_bar;
        mousePress(view, 293, 150, Qt.LeftButton);
        compare(bar.grab_offset, 20);
        compare(bar.viewport_y, -650);
        compare(view.flickable.contentY, 650, "the bar's write scrolls the list");
        compare(bar.handle_y, 130);
        mouseRelease(view, 293, 150, Qt.LeftButton);
    }

    function test_drag_the_thumb_data() {
        return [
            { tag: "to the middle", to: 90, viewport: -400 },
            { tag: "beyond the end", to: 500, viewport: -800 },
            { tag: "above the top", to: -50, viewport: 0 },
        ];
    }

    function test_drag_the_thumb(data) {
        const view = make(1000);
        const bar = view.scroll_bar;
        mousePress(view, 293, 10, Qt.LeftButton);
        compare(bar.grab_offset, 10, "held where it was pressed");
        compare(bar.viewport_y, 0, "a press on the thumb does not move the list");
        compare(bar.shown, false);
        mouseMove(view, 293, 60);
        compare(bar.viewport_y, -250);
        mouseMove(view, 293, data.to);
        compare(bar.viewport_y, data.viewport);
        compare(view.flickable.contentY, -data.viewport);
        mouseRelease(view, 293, data.to, Qt.LeftButton);
        compare(bar.viewport_y, data.viewport);
    }

    function test_hover_and_press_widen_and_keep_the_thumb() {
        const view = make(1000);
        const bar = view.scroll_bar;
        mouseMove(view, 293, 100);
        compare(bar.active, true);
        tryCompare(handle(view), "handle_width", 9, 1000, "widens over 100 ms");
        compare(fade(view).x, 300 - 9 - 2, "right edge stays 2 px in");
        tryCompare(fade(view), "opacity", 0.85, 1000, "shown under the pointer without scrolling");
        compare(fill(view).radius, 4.5);
        mousePress(view, 293, 100, Qt.LeftButton);
        compare(String(fill(view).color), "#e6e6e6", "brighter while held, at once");
        bar.hide_elapsed();
        compare(fade(view).opacity, 0.85, "held after the hide timer has fired");
        mouseRelease(view, 293, 100, Qt.LeftButton);
        compare(String(fill(view).color), "#bebebe");
        mouseMove(view, 100, 100);
        compare(bar.active, false);
        tryCompare(handle(view), "handle_width", 5, 1000);
        tryCompare(fade(view), "opacity", 0, 1000);
    }

    function test_wheel_over_the_strip_scrolls_the_list() {
        const view = make(1000);
        mouseWheel(view, 293, 100, 0, -120);
        tryVerify(() => view.flickable.contentY > 0, 1000, "the wheel is the list's");
        tryCompare(view.flickable, "moving", false, 3000);
        compare(view.scroll_bar.viewport_y, -view.flickable.contentY);
    }

    function test_press_outside_the_strip_leaves_the_bar_alone() {
        const view = make(1000);
        mousePress(view, 250, 150, Qt.LeftButton);
        compare(view.scroll_bar.viewport_y, 0);
        compare(view.scroll_bar.active, false);
        mouseRelease(view, 250, 150, Qt.LeftButton);
    }

    function test_a_fitting_list_ignores_presses_on_the_strip() {
        const view = make(150);
        mousePress(view, 293, 150, Qt.LeftButton);
        compare(view.scroll_bar.viewport_y, 0);
        compare(view.scroll_bar.active, false);
        mouseRelease(view, 293, 150, Qt.LeftButton);
    }

    // The bar alone, linked to a list by its host: every write is the list's, and back.
    ListScrollBar {
        id: bare
        width: 300
        content_height: 1000
        visible_height: 200
    }

    function test_bar_alone_follows_its_inputs() {
        bare.viewport_y = -400;
        compare(bare.handle_y, 80);
        bare.viewport_y = 100;
        compare(bare.handle_y, 0, "clamped at the top");
        bare.viewport_y = -5000;
        compare(bare.handle_y, 160, "clamped at the end");
        bare.scroll_to_handle(130);
        compare(bare.viewport_y, -650);
        bare.viewport_y = 0;
    }
}
