// The cue editor's view arithmetic: fit, zoom, scroll, wheel, pan, the drag step and its edge scroll, the
// ruler's ticks, the overview box and a trackpad pinch.
#include "support/gui_app.hpp"
#include "windows/cue_editor/cue_editor_view_model.hpp"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qm::windows::CueEditorViewModel;

// A laid-out view showing a track.
void show_track(CueEditorViewModel& view, float width, float duration)
{
    // With the width known first, setting the duration fits at once: 960 px over 120 s gives 8
    // px/s. In the other order the fit stays pending until a width arrives.
    view.set_view_width(width);
    view.set_track_duration(duration);
}

void zoom_in(CueEditorViewModel& view)
{
    view.zoom_at(view.view_width() * 0.5F, 1.5F);
}

void zoom_out(CueEditorViewModel& view)
{
    // The factor is the reciprocal of the 1.5 in zoom_in, so one step out undoes one step in,
    // apart from float rounding and the zoom limits.
    view.zoom_at(view.view_width() * 0.5F, 0.6666667F);
}

TEST(CueEditorViewModel, StartsAtTwentyPixelsPerSecondWithOneSecondOfContent)
{
    CueEditorViewModel view;
    view.set_view_width(960);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 20);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
    EXPECT_FLOAT_EQ(view.effective_duration(), 1);
    EXPECT_FLOAT_EQ(view.content_width(), 20);
    EXPECT_FLOAT_EQ(view.zoom_ratio(), 1);
    // Without a duration nothing zooms or fits, and the ruler has its one tick at 0 s.
    zoom_in(view);
    // The fit is dropped and not remembered: fit_pending() stays false below, unlike a track that
    // has a duration but no width yet.
    view.fit_to_width();
    view.wheel(100, 0, 120);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 20);
    EXPECT_FALSE(view.fit_pending());
    EXPECT_FLOAT_EQ(view.ruler_step(), 5);
    EXPECT_EQ(view.ruler_first_tick(), 0);
    EXPECT_EQ(view.ruler_tick_count(), 1);
}

TEST(CueEditorViewModel, FitsAndZoomsAroundTheMiddle)
{
    CueEditorViewModel view;
    show_track(view, 960, 120);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 8);
    EXPECT_FLOAT_EQ(view.fit_px_per_sec(), 8);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
    EXPECT_FLOAT_EQ(view.zoom_ratio(), 1);
    EXPECT_FLOAT_EQ(view.center_time(), 60);

    zoom_in(view);
    // The fit's 8 px/s times 1.5 is 12. The anchor, x 480, showed 60 s, so the scroll that keeps
    // it there is 60 * 12 - 480 = 240.
    EXPECT_FLOAT_EQ(view.px_per_sec(), 12);
    EXPECT_FLOAT_EQ(view.scroll_x(), 240);
    EXPECT_FLOAT_EQ(view.content_width(), 1440);
    // The largest scroll is the content width less the view width, 1440 - 960 = 480.
    EXPECT_FLOAT_EQ(view.max_scroll_x(), 480);
    EXPECT_FLOAT_EQ(view.time_to_x(60), 480) << "the middle keeps its time";
    EXPECT_FLOAT_EQ(view.zoom_anchor_time(), 60);
    EXPECT_FLOAT_EQ(view.center_time(), 60);
    EXPECT_FLOAT_EQ(view.zoom_ratio(), 1.5F);
    // The left edge shows (0 + 240) / 12 = 20 s.
    EXPECT_FLOAT_EQ(view.x_to_time(0), 20);

    view.fit_to_width();
    EXPECT_FLOAT_EQ(view.px_per_sec(), 8);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
}

TEST(CueEditorViewModel, ZoomStopsAtTheLimits)
{
    // `in` picks the direction of the repeated zoom and `stops_at` is the px/s it must settle on.
    // The fit is the lower limit, and the upper one is 500 or the fit if that is higher: 1 s in
    // 960 px fits at 960 px/s, so that track cannot zoom either way.
    struct Case
    {
        std::string name;
        float duration;
        bool in;
        float stops_at;
    };
    const std::vector<Case> cases = {
        {"120 s zoomed in", 120, true, 500},
        {"120 s zoomed out", 120, false, 8},
        {"1 s: the fit beyond 500 holds", 1, true, 960},
        {"1 s zoomed out", 1, false, 960},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, 960, c.duration);
        if (c.in) {
            zoom_in(view); // the fit first leaves its zoom
        }
        // From the fit of 8 px/s it takes 11 steps of 1.5 to pass 500, so 40 steps press against
        // the limit many times and would show any drift in zoom or scroll.
        for (int i = 0; i < 40; ++i) {
            c.in ? zoom_in(view) : zoom_out(view);
        }
        EXPECT_FLOAT_EQ(view.px_per_sec(), c.stops_at) << c.name;
        EXPECT_GE(view.scroll_x(), 0) << c.name;
        EXPECT_LE(view.scroll_x(), view.max_scroll_x()) << c.name;
    }
}

TEST(CueEditorViewModel, WheelZoomsAtThePointerOrPans)
{
    // The wheel zooms by 1.1 to the power dy / 60 when |dy| is at least |dx|, so a tie zooms: dy
    // 30 gives 1.1^0.5. The expected scroll is the new px/s * 37.5 - 300, which keeps 37.5 s under
    // the pointer. Otherwise it pans to 600 - dx, so dx 40 gives 560 and dx -61 gives 661, held
    // between 0 and 1920.
    struct Case
    {
        std::string name;
        double dx;
        double dy;
        float px_per_sec;
        float scroll_x;
    };
    // From 120 s at 24 px/s (content 2880) scrolled to 600, the pointer at x 300 over 37.5 s.
    const std::vector<Case> cases = {
        {"dy 60 zooms in by 1.1", 0, 60, 26.4F, 26.4F * 37.5F - 300},
        {"dy -60 zooms out by 1.1", 0, -60, 24 / 1.1F, 24 / 1.1F * 37.5F - 300},
        {"dy 120 zooms in by 1.21", 10, 120, 24 * 1.21F, 24 * 1.21F * 37.5F - 300},
        {"equal deltas zoom", -30, 30, 24 * float(std::pow(1.1, 0.5)),
         24 * float(std::pow(1.1, 0.5)) * 37.5F - 300},
        {"mostly horizontal pans by -dx", 40, 20, 24, 560},
        {"to the left", -61, 60, 24, 661},
        {"panning stops at the start", 900, 0.5, 24, 0},
        {"and at the end", -5000, 0, 24, 2880 - 960},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, 960, 120);
        // Zooming at x 0 takes 8 px/s to 24 and leaves the scroll at 0. Scrolled to 600, the
        // pointer at 300 is then over (300 + 600) / 24 = 37.5 s.
        view.zoom_at(0, 3);
        view.set_scroll(600);
        ASSERT_FLOAT_EQ(view.px_per_sec(), 24);
        ASSERT_FLOAT_EQ(view.x_to_time(300), 37.5F);
        view.wheel(300, c.dx, c.dy);
        EXPECT_NEAR(view.px_per_sec(), c.px_per_sec, 1e-4) << c.name;
        EXPECT_NEAR(view.scroll_x(), c.scroll_x, 2e-3) << c.name;
        // Rows that pan keep 24 px/s and move the time under the pointer on purpose, so the anchor
        // is checked only where the zoom changed.
        if (c.px_per_sec != 24) {
            EXPECT_NEAR(view.x_to_time(300), 37.5F, 1e-4) << c.name << ": the time under the pointer stays";
        }
    }
}

TEST(CueEditorViewModel, WidthChangesKeepAFitOrTheZoom)
{
    // A view still at its fit follows the new width, while a zoomed one keeps its px/s unless the
    // new fit exceeds it. After one zoom to 12 px/s, a width of 2000 fits at 16.67 px/s, so the
    // view rises to that and scrolls to 0. After two, 18 px/s gives 2160 px of content, and a
    // width of 1800 leaves only 360 to scroll.
    struct Case
    {
        std::string name;
        int zoom_ins;
        float new_width;
        float px_per_sec;
        float scroll_x;
    };
    // 120 s at 960 px; one "+" gives 12 px/s scrolled to 240, two give 18 px/s scrolled to 600.
    const std::vector<Case> cases = {
        {"a fitted view fits the wider view", 0, 1200, 10, 0},
        {"a fitted view fits the narrower view", 0, 600, 5, 0},
        {"a zoom stays in a wider view", 2, 1200, 18, 600},
        {"and the scroll is clamped again", 2, 1800, 18, 2160 - 1800},
        {"unless the new fit is higher", 1, 2000, 2000.0F / 120, 0},
        {"a zoom stays in a narrower view", 1, 600, 12, 240},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, 960, 120);
        for (int i = 0; i < c.zoom_ins; ++i) {
            zoom_in(view);
        }
        view.set_view_width(c.new_width);
        EXPECT_FLOAT_EQ(view.px_per_sec(), c.px_per_sec) << c.name;
        EXPECT_FLOAT_EQ(view.scroll_x(), c.scroll_x) << c.name;
        EXPECT_FLOAT_EQ(view.fit_px_per_sec(), c.new_width / 120) << c.name;
    }
}

TEST(CueEditorViewModel, FitWaitsForTheFirstWidth)
{
    CueEditorViewModel view;
    view.set_track_duration(120);
    // The duration alone cannot give a fit, so it is remembered and the view keeps its starting 20
    // px/s until the width is set.
    EXPECT_TRUE(view.fit_pending());
    EXPECT_FLOAT_EQ(view.px_per_sec(), 20);
    view.set_view_width(876);
    EXPECT_FALSE(view.fit_pending());
    EXPECT_FLOAT_EQ(view.px_per_sec(), 876.0F / 120);
    EXPECT_FLOAT_EQ(view.fit_px_per_sec(), 876.0F / 120);

    // A new track fits again; a track without a duration leaves the view as it is.
    zoom_in(view);
    view.set_track_duration(0);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 876.0F / 120 * 1.5F);
    // Without a duration there is no fit to compare with, so the ratio reads 1 although px/s still
    // carries the 1.5 zoom.
    EXPECT_FLOAT_EQ(view.zoom_ratio(), 1);
    view.set_track_duration(60);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 876.0F / 60);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
}

TEST(CueEditorViewModel, EveryScrollIsReported)
{
    CueEditorViewModel view;
    show_track(view, 960, 120);
    // The spy is attached after show_track, so signals from the first layout are not counted.
    QSignalSpy scrolled(&view, &CueEditorViewModel::scrolled);
    view.set_scroll(0);
    // The scroll is already 0 and -50 is clamped back to 0, yet both calls signal. Listeners must
    // therefore not take the signal to mean that the position changed.
    view.set_scroll(-50);
    zoom_in(view);
    view.center_on_time(100);
    view.fit_to_width();
    EXPECT_EQ(scrolled.count(), 5);
    // Centring on -10 s asks for a negative scroll, which is clamped to the start.
    view.center_on_time(-10);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
}

TEST(CueEditorViewModel, DragPansFromThePressAndTheOverviewCentres)
{
    CueEditorViewModel view;
    show_track(view, 960, 120);
    zoom_in(view); // 12 px/s, scroll 240
    // Each expected scroll below is the scroll at the press plus the press x less the current x:
    // 240 + 500 - 400 = 340, then 240 + 500 - 700 = 40. For x 1500 the sum is -760, held at 0.
    view.begin_pan(500);
    EXPECT_FLOAT_EQ(view.press_scroll_x(), 240);
    view.pan_to(400);
    EXPECT_FLOAT_EQ(view.scroll_x(), 340);
    view.pan_to(700);
    EXPECT_FLOAT_EQ(view.scroll_x(), 40);
    view.pan_to(1500);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);

    // The strip maps its width to the track: x 600 of 960 is 75 s, brought to the middle.
    view.overview_seek(600);
    EXPECT_FLOAT_EQ(view.scroll_x(), 75 * 12 - 480);
    EXPECT_FLOAT_EQ(view.center_time(), 75);
    // The strip's end is 120 s, which would need a scroll of 120 * 12 - 480 = 960 to reach the
    // middle. The view stops at its maximum of 480.
    view.overview_seek(960);
    EXPECT_FLOAT_EQ(view.scroll_x(), view.max_scroll_x());
    view.overview_seek(0);
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
}

TEST(CueEditorViewModel, DragStepSnapsThroughTheHandlerAndClamps)
{
    // The time under x is (x + 240) / 12, so 123 gives 30.25 s. Beat-synced, the handler computes
    // round(60.5) / 2 = 30.5, as std::round takes halves away from zero. The rows at -600 and 5000
    // work out to -30 s and about 437 s, so the result must be held to the track's 0 to 120 s.
    struct Case
    {
        std::string name;
        float x;
        bool beat_sync;
        bool handler;
        float time;
    };
    // 120 s at 12 px/s scrolled to 240: x 120 is 30 s. The handler snaps beat-synced times to whole
    // half seconds and moves the others by what it is given.
    const std::vector<Case> cases = {
        {"unsnapped: under the pointer", 123, false, true, 30.25F},
        {"snapped to the grid", 123, true, true, 30.5F},
        {"clamped at the start", -600, false, true, 0},
        {"clamped at the end", 5000, false, true, 120},
        {"no handler gives 0", 123, false, false, 0},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, 960, 120);
        zoom_in(view);
        // Records what the handler is asked, so the checks below can show that one drag step calls
        // it exactly once, with the time under the pointer and the beat_sync flag passed on
        // unchanged.
        std::vector<std::pair<float, bool>> asked;
        // Left empty when the row has no handler; drag_step must then return 0 instead of calling
        // it.
        CueEditorViewModel::SnapHandler snap;
        if (c.handler) {
            snap = [&asked](float time, bool beat_sync) {
                asked.emplace_back(time, beat_sync);
                return beat_sync ? std::round(double(time) * 2) / 2 : double(time);
            };
        }
        EXPECT_FLOAT_EQ(view.drag_step(c.x, c.beat_sync, snap), c.time) << c.name;
        if (c.handler) {
            ASSERT_EQ(asked.size(), 1U) << c.name;
            EXPECT_FLOAT_EQ(asked[0].first, view.drag_time_at(c.x)) << c.name;
            EXPECT_EQ(asked[0].second, c.beat_sync) << c.name;
        }
    }
    // Without a duration a cue stays within the one-second content.
    CueEditorViewModel empty;
    empty.set_view_width(960);
    EXPECT_FLOAT_EQ(empty.clamp_cue_time(3), 1);
}

TEST(CueEditorViewModel, MarkerDragScrollsNearTheEdges)
{
    struct Case
    {
        std::string name;
        int index;
        float drag_x;
        bool scrolling;
        float step;
    };
    const std::vector<Case> cases = {
        {"10 px from the left edge", 0, 10, true, -9}, {"at the left edge", 0, 0, true, -12},
        {"beyond the left edge", 2, -20, true, -18},   {"20 px inside the right edge", 1, 940, true, 6},
        {"at the right edge", 1, 960, true, 12},       {"40 px inside an edge", 0, 40, false, 0},
        {"in the middle", 0, 480, false, 0},           {"no marker dragged", -1, 10, false, -9},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, 960, 120);
        zoom_in(view); // scroll 240 of 480
        view.set_drag_cue_index(c.index);
        view.set_drag_x(c.drag_x);
        EXPECT_EQ(view.auto_scrolling(), c.scrolling) << c.name;
        EXPECT_FLOAT_EQ(view.auto_scroll_step(), c.step) << c.name;
        // The tick applies the step whatever the cue index is: the row with index -1 also moves to
        // 231. Only auto_scrolling() takes the index into account, so it is what tells whether a
        // marker drag is scrolling.
        view.auto_scroll_tick();
        EXPECT_FLOAT_EQ(view.scroll_x(), 240 + c.step) << c.name;
    }
    // Ticks stop moving the view at its ends.
    CueEditorViewModel view;
    show_track(view, 960, 120);
    zoom_in(view);
    view.set_drag_cue_index(0);
    view.set_drag_x(10);
    // From 240 at 9 px a tick the start is reached on the 27th tick; the rest must leave the view
    // there.
    for (int i = 0; i < 40; ++i) {
        view.auto_scroll_tick();
    }
    EXPECT_FLOAT_EQ(view.scroll_x(), 0);
}

TEST(CueEditorViewModel, RulerTicks)
{
    // The first tick is the last one at or before the left edge, and the count runs to the first
    // one at or after the right edge. Scrolled to 1010 at 20 px/s, the view spans 50.5 to 98.5 s,
    // so the 5 s ticks run from index 10 (50 s) to 20 (100 s), which makes 11.
    struct Case
    {
        std::string name;
        float width;
        float duration;
        float zoom; // factor at x 0 after the fit
        float scroll;
        float step;
        int first;
        int count;
    };
    const std::vector<Case> cases = {
        // 600 s fitted into 12000 px is 20 px/s: 5 s ticks (1 s would be 20 px apart), 0 to 50 s.
        {"20 px/s", 960, 600, 12.5F, 0, 5, 0, 11},
        {"20 px/s scrolled", 960, 600, 12.5F, 1010, 5, 10, 11},
        {"0.1 px/s: the coarsest step", 60, 600, 1, 0, 600, 0, 2},
        {"20 px/s at the end", 960, 600, 12.5F, 11040, 5, 110, 11},
        {"1 s ticks at 480 px/s", 960, 2, 1, 0, 1, 0, 3},
        {"never more than 200 rows", 120000, 1000, 1, 0, 1, 0, 200},
        {"nor of 5 s ticks", 200000, 3600, 1, 0, 5, 0, 200},
        {"the last tick is the track's", 960, 7, 1, 0, 1, 0, 8},
    };
    for (const Case& c : cases) {
        CueEditorViewModel view;
        show_track(view, c.width, c.duration);
        // Anchoring at x 0 keeps the scroll at 0, and a factor of 1 leaves the fit as it is.
        view.zoom_at(0, c.zoom);
        view.set_scroll(c.scroll);
        EXPECT_FLOAT_EQ(view.ruler_step(), c.step) << c.name << " at " << view.px_per_sec() << " px/s";
        EXPECT_EQ(view.ruler_first_tick(), c.first) << c.name;
        EXPECT_EQ(view.ruler_tick_count(), c.count) << c.name;
    }
}

// The ruler's rows: a count model holding 0 to n - 1 that changes only at its end, so the rows a view
// made stay while it scrolls and zooms.
TEST(CueEditorViewModel, RulerRowsChangeAtTheEnd)
{
    CueEditorViewModel view;
    auto* ticks = view.ruler_ticks();
    // Reads the whole model through count() and get(), the row values in order, so each check
    // compares contents and not just the size.
    const auto rows = [ticks] {
        std::vector<int> values;
        for (int i = 0; i < ticks->count(); ++i) {
            values.push_back(ticks->get(i).toInt());
        }
        return values;
    };
    EXPECT_EQ(rows(), std::vector<int>({0})) << "one tick without a track";
    QSignalSpy inserted(ticks, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(ticks, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(ticks, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(ticks, &QAbstractItemModel::modelReset);

    show_track(view, 960, 600);
    view.zoom_at(0, 12.5F); // 20 px/s: 0 to 50 s every 5 s
    ASSERT_EQ(view.ruler_tick_count(), 11);
    EXPECT_EQ(rows(), std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_FALSE(inserted.isEmpty());
    // The arguments of rowsInserted and rowsRemoved are the parent, the first row and the last
    // row, so at(1) and at(2) give the range. Only the last signal is read because the track and
    // the zoom may each have added rows.
    EXPECT_EQ(inserted.last().at(1).toInt(), 1) << "added after the first row";
    EXPECT_EQ(inserted.last().at(2).toInt(), 10);

    inserted.clear();
    view.set_scroll(1010); // the same count from tick 10
    EXPECT_EQ(view.ruler_first_tick(), 10);
    EXPECT_EQ(ticks->count(), 11);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(removed.isEmpty());

    // The right edge is now (1010 + 500) / 20 = 75.5 s, so the last tick is index 16 at 80 s and
    // 16 - 10 + 1 = 7 rows remain. Rows 7 to 10 go in a single removal.
    view.set_view_width(500);              // fewer ticks fit
    ASSERT_EQ(view.ruler_tick_count(), 7); // 50 to 80 s
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.last().at(1).toInt(), 7);
    EXPECT_EQ(removed.last().at(2).toInt(), 10);
    EXPECT_EQ(rows(), std::vector<int>({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(changed.isEmpty()) << "no row ever changes its number";
    EXPECT_TRUE(reset.isEmpty());
}

// Placing ticks, labels and playheads over the view.
TEST(CueEditorViewModel, PlacesTicksLabelsAndPlayheads)
{
    CueEditorViewModel view;
    // Seconds are cut off, not rounded, so 59.99 stays 0:59. Minutes run on past an hour: 3725 s
    // is 62 * 60 + 5, shown as 62:05.
    struct Label
    {
        double seconds;
        const char* text;
    };
    for (const Label& c : std::vector<Label>{{0, "0:00"},
                                             {5, "0:05"},
                                             {59.99, "0:59"},
                                             {65, "1:05"},
                                             {600, "10:00"},
                                             {3600, "60:00"},
                                             {3725, "62:05"},
                                             {36000.5, "600:00"}}) {
        EXPECT_EQ(view.time_label(c.seconds).toStdString(), c.text) << c.seconds;
    }
    // Tick times in double: 200 rows of 0.1 s would drift in float.
    EXPECT_DOUBLE_EQ(view.tick_time(10, 3, 5), 65);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so this fails if the sum
    // passes through float anywhere.
    EXPECT_DOUBLE_EQ(view.tick_time(16777216, 1, 1), 16777217);

    // Zoom and scroll come from the arguments, 60 * 12 - 240 = 480; this view has no track and is
    // itself at 20 px/s and scroll 0.
    EXPECT_FLOAT_EQ(view.time_to_x_at(60, 12, 240), 480);
    // The line starts 1 px left of its time, 480 - 1 = 479, and is held at 0. At 10 s the sum is
    // 120 - 240, far left of the view, and the line waits at the edge.
    struct Playhead
    {
        const char* name;
        float seconds;
        float px_per_sec;
        float scroll_x;
        float line_x;
    };
    for (const Playhead& c : std::vector<Playhead>{{"centred on its time", 60, 12, 240, 479},
                                                   {"at 0 s", 0, 20, 0, 0},
                                                   {"left of the view: at its edge", 10, 12, 240, 0}}) {
        EXPECT_FLOAT_EQ(view.playhead_x(c.seconds, c.px_per_sec, c.scroll_x), c.line_x) << c.name;
    }
    // `tick_x` is seconds / duration * width with no bound, so 900 of 600 s gives 1440. `line_x`
    // is the same position held to the width less 2, which is 958 for 960 and 98 for 100.
    struct Overview
    {
        const char* name;
        float seconds;
        float duration;
        float width;
        float tick_x;
        float line_x;
    };
    const float nan = std::nanf("");
    for (const Overview& c : std::vector<Overview>{{"start", 0, 600, 960, 0, 0},
                                                   {"middle", 300, 600, 960, 480, 480},
                                                   {"end: the line stays inside", 600, 600, 960, 960, 958},
                                                   {"past the end", 900, 600, 960, 1440, 958},
                                                   {"one second without a track", 2, 1, 100, 200, 98}}) {
        EXPECT_FLOAT_EQ(view.overview_x(c.seconds, c.duration, c.width), c.tick_x) << c.name;
        EXPECT_FLOAT_EQ(view.overview_playhead_x(c.seconds, c.duration, c.width), c.line_x) << c.name;
    }
    // NaN compares unequal to everything, itself included, so an equality check could not pass
    // here.
    EXPECT_TRUE(std::isnan(view.overview_playhead_x(1, 10, nan))) << "no width: no bound to keep to";
}

TEST(CueEditorViewModel, OverviewBoxShowsTheVisiblePartAtLeastSixWide)
{
    CueEditorViewModel view;
    show_track(view, 960, 120);
    EXPECT_FLOAT_EQ(view.overview_box_x(), 0);
    EXPECT_FLOAT_EQ(view.overview_box_width(), 960);
    zoom_in(view); // 1440 px of content scrolled by 240
    // The box is the strip's width scaled by the visible share: it starts at 240 / 1440 * 960 =
    // 160 and is 960 / 1440 * 960 = 640 wide.
    EXPECT_FLOAT_EQ(view.overview_box_x(), 160);
    EXPECT_FLOAT_EQ(view.overview_box_width(), 640);
    view.set_track_duration(3600);
    // The new track fits at about 0.27 px/s, and it takes 19 steps of 1.5 to reach the 500 limit.
    for (int i = 0; i < 20; ++i) {
        zoom_in(view);
    }
    view.set_scroll(view.max_scroll_x());
    ASSERT_FLOAT_EQ(view.px_per_sec(), 500);
    // The true share is 960 * 960 / 1800000 = 0.512 px, so the minimum of 6 applies. The position
    // below still follows the true share, 960 - 0.512.
    EXPECT_FLOAT_EQ(view.overview_box_width(), 6);
    EXPECT_NEAR(view.overview_box_x(), 960 - 960.0 * 960 / (3600 * 500), 1e-3);
}

// A pinch on the watched window zooms by 1 + its delta at the hovered x, else at the middle.
TEST(CueEditorViewModel, PinchOnTheWindowZooms)
{
    // A QWindow needs a running QGuiApplication, so this comes before the window.
    qm::test::gui_app();
    QWindow window;
    CueEditorViewModel view;
    show_track(view, 960, 120);
    view.watch_pinch(&window);
    const auto pinch = [&window](Qt::NativeGestureType type, double delta) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                                  QPointF(10, 10), QPointF(10, 10), delta, QPointF());
        // sendEvent delivers at once, so the view has already zoomed when pinch() returns and no
        // event loop is needed.
        QCoreApplication::sendEvent(&window, &event);
    };
    pinch(Qt::ZoomNativeGesture, 0.5);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 12);
    // A scroll of 240 shows that the middle was the anchor. The event's own x of 10 would have
    // given 1.25 * 12 - 10 = 5.
    EXPECT_FLOAT_EQ(view.scroll_x(), 240);

    // Set by name through the meta-object. A misspelt name would not fail here but create a
    // dynamic property, and the pinch would go on using the middle.
    view.setProperty("hovering", true);
    view.setProperty("hover_x", 100.0);
    // Taken before the pinch, (100 + 240) / 12 = 28.33 s, since the zoom changes both values it is
    // computed from.
    const float under = view.x_to_time(100);
    pinch(Qt::ZoomNativeGesture, 1.0);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 24);
    EXPECT_NEAR(view.x_to_time(100), under, 1e-4);

    pinch(Qt::RotateNativeGesture, 1.0);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 24) << "other gestures do not zoom";
    view.watch_pinch(nullptr);
    pinch(Qt::ZoomNativeGesture, 1.0);
    EXPECT_FLOAT_EQ(view.px_per_sec(), 24) << "no longer watched";
}

} // namespace
