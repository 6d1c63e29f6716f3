// A deck frame without the GPU: sizes, easing, the redraw decision and the per-frame data.
#include "waveform/frame_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace qm::waveform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An hour past the clock's zero, so the cases that step back by 10 ms or 1 s still get a positive
// time. Being fixed, it keeps the results independent of the real clock.
const Clock::time_point kStart = Clock::time_point{} + 1h;

// The cast cuts 1/60 s to whole clock ticks, so a measured frame is a hair shorter than the
// assumed first one. The 1e-6 tolerance in the easing test absorbs that.
constexpr auto kFrame =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));

// ease_position moves the view's current position and records the time. A frame of 1/60 s keeps 75
// % of the distance, and longer steps compound: a stall capped at 0.05 s counts as three frames,
// so 0.75^3 = 0.42 s of a 1 s distance is left. A distance of 1 s still eases, while 1.5 s in
// either direction is jumped.
TEST(FrameEasing, StepsTowardsTheTarget)
{
    struct Case
    {
        const char* name;
        double distance;
        std::optional<Clock::duration> since_last; // none: the first frame
        double remaining;
        bool moved;
    };
    const Case cases[] = {
        {"a target 30 s away is reached at once", 30.0, std::nullopt, 0.0, true},
        {"a jump back too", -1.5, kFrame, 0.0, true},
        {"0.5 s away keeps 75 % after one 1/60 s frame", 0.5, std::nullopt, 0.375, true},
        {"the same with a measured frame", 0.5, kFrame, 0.375, true},
        {"a 1 s stall steps as 0.05 s", 1.0, 1s, std::pow(0.75, 3.0), true},
        {"a clock that goes back moves nothing", 0.5, -10ms, 0.5, false},
        {"at rest nothing moves", 0.000005, kFrame, 0.000005, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendererView view;
        view.current_position = 10.0;
        view.target_position = 10.0 + c.distance;
        // Without a previous time the step must fall back to 1/60 s, which is why the first-frame
        // case and the measured one both leave 0.375 s.
        if (c.since_last) {
            view.last_frame_time = kStart;
        }
        const Clock::time_point now = kStart + c.since_last.value_or(0s);
        const Easing easing = ease_position(view, now);
        // Signed, so an overshoot would fail. The tolerance is below the at-rest case's 0.000005
        // s, so snapping to the target there would fail too.
        EXPECT_NEAR(view.target_position - view.current_position, c.remaining, 1e-6);
        EXPECT_EQ(easing.moved, c.moved);
        // Judged on the distance left after the step: the jumps end with behind false, the clock
        // that goes back with behind true although nothing moved.
        EXPECT_EQ(easing.behind, std::abs(c.remaining) > kRestThresholdSecs);
        // The time is stored even when nothing moves or the clock went back, so the next step is
        // measured from this call.
        EXPECT_EQ(view.last_frame_time, now);
    }
}

// The step length that easing uses: 1/60 s without an earlier frame, otherwise the measured time
// held between 0 and 0.05 s.
TEST(FrameEasing, FrameTimeIsClampedAndNeverNegative)
{
    EXPECT_DOUBLE_EQ(frame_secs(std::nullopt, kStart), 1.0 / 60.0);
    EXPECT_NEAR(frame_secs(kStart, kStart + 20ms), 0.02, 1e-12);
    EXPECT_DOUBLE_EQ(frame_secs(kStart, kStart + 3s), 0.05);
    EXPECT_DOUBLE_EQ(frame_secs(kStart, kStart - 1s), 0.0);
}

// plan_frame writes the new sizes into the view and reports what must be recreated. Bloom sizes
// are a quarter, rounded down and at least 1: 802 / 4 gives 200, and 3 x 2 gives 1 x 1 instead of
// 0 x 0.
TEST(FramePlan, SizesAndBloomSizes)
{
    RendererView view;
    FramePlan plan = plan_frame(view, {800, 200, false}, false, kStart);
    EXPECT_TRUE(plan.resize);
    EXPECT_TRUE(plan.resize_bloom);
    EXPECT_EQ(std::tuple(view.bloom_width, view.bloom_height), std::tuple(200u, 50u));
    // The blur steps one bloom texel along its own axis, so the step has to follow the bloom size,
    // not the render size.
    EXPECT_EQ(blur_step_h(view.bloom_width).direction, (std::array{1.0f / 200.0f, 0.0f}));
    EXPECT_EQ(blur_step_v(view.bloom_height).direction, (std::array{0.0f, 1.0f / 50.0f}));

    // The same quarter size keeps the bloom textures.
    plan = plan_frame(view, {802, 200, false}, true, kStart + kFrame);
    EXPECT_TRUE(plan.resize);
    EXPECT_FALSE(plan.resize_bloom);
    EXPECT_EQ(std::tuple(view.render_width, view.bloom_width, view.bloom_height),
              std::tuple(802u, 200u, 50u));

    plan = plan_frame(view, {3, 2, false}, true, kStart + 2 * kFrame);
    EXPECT_TRUE(plan.resize_bloom);
    EXPECT_EQ(std::tuple(view.bloom_width, view.bloom_height), std::tuple(1u, 1u));

    // 1000 x 400 has the creation's quarter size: the first textures serve.
    RendererView fresh;
    EXPECT_FALSE(plan_frame(fresh, {1000, 400, false}, false, kStart).resize_bloom);
}

// Both requests are forced, yet an empty size wins. The view stays untouched as well: no size is
// stored, the position is not eased towards 5.0 and no frame time is recorded.
TEST(FramePlan, AZeroSizeChangesAndDrawsNothing)
{
    for (const FrameRequest request : {FrameRequest{0, 100, true}, FrameRequest{100, 0, true}}) {
        RendererView view;
        view.target_position = 5.0;
        const FramePlan plan = plan_frame(view, request, false, kStart);
        EXPECT_FALSE(plan.draw || plan.resize || plan.resize_bloom);
        EXPECT_EQ(view.render_width, 0u);
        EXPECT_EQ(view.current_position, 0.0);
        EXPECT_FALSE(view.last_frame_time);
    }
}

// One view is carried through all steps, so each row depends on the size, position and glow flag
// left by the rows before it; reordering them changes the expected results.
TEST(FramePlan, RedrawDecision)
{
    struct Step
    {
        const char* name;
        FrameRequest request;
        bool has_scene;
        double target;
        bool glow;
        bool draw;
    };
    // One renderer through a sequence of calls, a frame apart.
    const Step steps[] = {
        {"no scene yet", {320, 80, false}, false, 0.0, false, true},
        {"unchanged", {320, 80, false}, true, 0.0, false, false},
        {"forced", {320, 80, true}, true, 0.0, false, true},
        {"glow switched on: the first glow frame", {320, 80, false}, true, 0.0, true, true},
        {"after it, unchanged", {320, 80, false}, true, 0.0, true, false},
        {"the target moves", {320, 80, false}, true, 0.5, true, true},
        {"still behind", {320, 80, false}, true, 0.5, true, true},
        {"a new size", {321, 80, false}, true, 0.5, false, true},
        {"a missing scene texture", {321, 80, false}, false, 0.5, false, true},
    };
    RendererView view;
    Clock::time_point now = kStart;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view.target_position = step.target;
        view.glow = step.glow;
        const FramePlan plan = plan_frame(view, step.request, step.has_scene, now);
        EXPECT_EQ(plan.draw, step.draw);
        if (plan.draw && view.glow) {
            view.rendered_once = true; // what the GPU half does after a glow frame
        }
        now += kFrame;
    }
    // A size change clears the glow frame: glow on draws once more.
    view.glow = true;
    // Puts the position on the target so that easing asks for no frame and the size change is left
    // as the reason to draw.
    view.current_position = view.target_position;
    view.rendered_once = true;
    EXPECT_TRUE(plan_frame(view, {400, 80, false}, true, now).draw);
    EXPECT_FALSE(view.rendered_once);
}

TEST(FrameData, UniformsOverlayAndLoop)
{
    WaveformData waveform;
    waveform.sample_rate = 44100;
    waveform.samples_per_pixel = 441; // 100 peak frames a second
    waveform.length = 1001;           // 10 s between the first and last frame

    // Frame 500 of 1000 steps is the middle of the -1 to 1 range. The result is not clamped: 20 s
    // is frame 2000, so 2000 / 1000 * 2 - 1 = 3.
    EXPECT_FLOAT_EQ(playhead_x(5.0, waveform), 0.0f);
    EXPECT_FLOAT_EQ(playhead_x(0.0, waveform), -1.0f);
    EXPECT_FLOAT_EQ(playhead_x(20.0, waveform), 3.0f);

    RendererView view;
    view.zoom = 4.0f;
    view.shader_index = 3;
    view.hsv = {0.25f, 0.5f, 2.0f};
    view.render_width = 400;
    WaveformUniforms u = waveform_uniforms(view, 3.0f);
    EXPECT_EQ(std::tuple(u.offset, u.zoom, u.shader_index, u.static_mode, u.played_boundary),
              std::tuple(3.0f, 4.0f, 3, 0, 1.0f));
    EXPECT_EQ(u.hsv, view.hsv);
    // One column of a 400-pixel view is 2 / 400 = 0.005 units, so a half width of 0.005 makes a
    // tick two pixels wide. A width of 0 gives 0 instead of a division by zero.
    const BeatgridUniforms ticks = beatgrid_uniforms(u, view.render_width);
    EXPECT_EQ(std::tuple(ticks.offset, ticks.zoom, ticks.half_width, ticks.padding),
              std::tuple(3.0f, 4.0f, 0.005f, 0.0f));
    EXPECT_EQ(beatgrid_uniforms(u, 0).half_width, 0.0f);

    // Scrolling: the playhead sits at the centre, two pixels wide.
    auto overlay = overlay_vertices(view, 3.0f);
    // Vertices 0 and 1 are the horizontal centre line; 2 to 5 are two vertical lines one column
    // apart that form the playhead.
    EXPECT_EQ(std::tuple(overlay[0].x, overlay[1].x, overlay[0].a), std::tuple(-1.0f, 1.0f, 0.6f));
    EXPECT_EQ(std::tuple(overlay[2].x, overlay[3].x, overlay[4].x, overlay[5].x),
              std::tuple(0.0f, 0.0f, 0.005f, 0.005f));
    EXPECT_EQ(std::tuple(overlay[2].y, overlay[3].y, overlay[2].a), std::tuple(-1.0f, 1.0f, 0.8f));

    // Static: the whole track, the playhead at the clamped boundary.
    view.static_mode = true;
    u = waveform_uniforms(view, 3.0f);
    EXPECT_EQ(std::tuple(u.offset, u.zoom, u.static_mode, u.played_boundary),
              std::tuple(0.0f, 1.0f, 1, 1.0f));
    overlay = overlay_vertices(view, 3.0f);
    // The boundary clamps to 1.0, but the playhead starts two columns earlier, at 1 - 2 * 0.005 =
    // 0.99, so that both its columns stay inside the view.
    EXPECT_EQ(std::tuple(overlay[2].x, overlay[4].x), std::tuple(0.99f, 0.995f)); // the last two pixels
    EXPECT_EQ(std::tuple(overlay_vertices(view, -3.0f)[2].x, overlay_vertices(view, 0.5f)[2].x),
              std::tuple(-1.0f, 0.5f));
    EXPECT_EQ(waveform_uniforms(view, -7.0f).played_boundary, -1.0f);

    view.loop_start = 2.5;
    view.loop_end = 7.5;
    // 2.5 s is frame 250 of 1000 and lands on -0.5; 7.5 s lands on 0.5. The 18 vertices are six
    // for the band as two triangles, then six for each edge. An edge's vertices share one x and
    // differ in side, which is 0 for the band.
    const auto loop = loop_vertices(view, waveform);
    const float band_x[] = {-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, -0.5f};
    const float band_y[] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
    const float sides[] = {-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::tuple(loop[i].x, loop[i].y, loop[i].side, loop[i].a),
                  std::tuple(band_x[i], band_y[i], 0.0f, 0.5f));
        EXPECT_EQ(std::tuple(loop[6 + i].x, loop[6 + i].side, loop[6 + i].a),
                  std::tuple(-0.5f, sides[i], 0.9f));
        EXPECT_EQ(std::tuple(loop[12 + i].x, loop[12 + i].side), std::tuple(0.5f, sides[i]));
    }
    // A one-frame waveform spans nothing: the loop divides by 1 instead of 0.
    waveform.length = 1;
    EXPECT_TRUE(std::isfinite(loop_vertices(view, waveform)[0].x));
}

// visible_lines returns the first vertex and a vertex count, not an end.
TEST(FrameData, VisibleLinesCoverTheViewAndAFrameMore)
{
    // 1001 frames: 6000 + 2 vertices; frame i starts at vertex 6i.
    constexpr std::uint32_t kVertices = 6002;
    const auto range = [](float offset, float zoom) {
        WaveformUniforms u;
        u.offset = offset;
        u.zoom = zoom;
        return visible_lines(u, 1001, kVertices);
    };
    struct Case
    {
        const char* name;
        float offset;
        float zoom;
        std::pair<std::uint32_t, std::uint32_t> want;
    };
    // At zoom 4 the view spans 0.5 units, so -0.25 to 0.25 is frames 375 to 625. With one more on
    // each side that is 374 to 626, or 253 frames of six vertices. At the end the count stops at
    // the buffer's 6002, because the last frame has only two vertices.
    const Case cases[] = {
        {"the whole track", 0.0f, 1.0f, {0, kVertices}},
        {"zoom 4 at the centre: frames 375 to 625, one more each side", 0.0f, 4.0f, {6 * 374, 6 * 253}},
        {"zoom 4 at the start", -1.0f, 4.0f, {0, 6 * 127}},
        {"zoom 4 at the end", 1.0f, 4.0f, {6 * 874, kVertices - 6 * 874}},
        {"past the end", 3.0f, 4.0f, {0, 0}},
        {"before the start", -3.0f, 4.0f, {0, 0}},
        {"zoomed out: everything", 0.0f, 0.1f, {0, kVertices}},
        {"a zoom of 0 draws everything", 0.0f, 0.0f, {0, kVertices}},
        {"not a number draws everything", NAN, 4.0f, {0, kVertices}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(range(c.offset, c.zoom), c.want);
    }
    EXPECT_EQ(visible_lines(WaveformUniforms{}, 1, 0), std::pair(0u, 0u));
}

TEST(FrameData, StripLayoutAndShift)
{
    struct Case
    {
        const char* name;
        std::uint32_t view_width;
        std::uint32_t max_width;
        StripLayout want;
    };
    // The strip is three views wide, or the view plus 256 if that is more, cut to the largest
    // texture. The view sits centred, left is the room on each side and reach is 64 less, not
    // below 0: for 100 columns, 356 wide, (356 - 100) / 2 = 128 and 64.
    const Case cases[] = {
        {"three view widths", 1000, 16384, {3000, 1000, 936}},
        {"a narrow view keeps the bloom's margin on both sides", 100, 16384, {356, 128, 64}},
        {"capped by the largest texture", 6000, 16384, {16384, 5192, 5128}},
        {"no wider than the largest texture, no narrower than the view", 300, 300, {300, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StripLayout got = strip_layout(c.view_width, c.max_width);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.reach, c.want.reach);
    }
    // A view of 1000 columns at zoom 4 spans half a unit: a playhead 0.1 units on moves 200 columns.
    EXPECT_EQ(strip_shift(0.1f, 0.0f, 4.0f, 1000), 200);
    EXPECT_EQ(strip_shift(-0.30f, -0.25f, 4.0f, 1000), -100);
    EXPECT_EQ(strip_shift(0.0006f, 0.0f, 4.0f, 1000), 1) << "rounded to the nearest column";
    // Not a number must become 0 before rounding, as converting it to an integer is undefined.
    EXPECT_EQ(strip_shift(NAN, 0.0f, 4.0f, 1000), 0);
    // The slice 1000 columns right of the view's start is centred 0.5 units further; a slice of 250
    // columns spans a quarter of the units at four times the zoom, centred 125 columns in.
    RendererView view;
    view.render_width = 1000;
    view.zoom = 4.0f;
    EXPECT_FLOAT_EQ(slice_uniforms(view, 0.25f, 1000, 1000).offset, 0.75f);
    EXPECT_FLOAT_EQ(slice_uniforms(view, 0.25f, -1000, 1000).offset, -0.25f);
    EXPECT_FLOAT_EQ(slice_uniforms(view, 0.25f, 1000, 1000).zoom, 4.0f);
    // The slice's centre is column 125, 375 left of the view's centre at 500; a column is 0.5 /
    // 1000 units, so the offset is -0.1875. The zoom is 4 * 1000 / 250 = 16.
    EXPECT_FLOAT_EQ(slice_uniforms(view, 0.0f, 0, 250).offset, -0.1875f);
    EXPECT_FLOAT_EQ(slice_uniforms(view, 0.0f, 0, 250).zoom, 16.0f);
    // The playhead's columns, with its halo when it glows, inside the view.
    EXPECT_EQ(playhead_columns(400, false), std::pair(199, 3));
    EXPECT_EQ(playhead_columns(401, false), std::pair(199, 3));
    EXPECT_EQ(playhead_columns(400, true), std::pair(135, 131));
    EXPECT_EQ(playhead_columns(3, true), std::pair(0, 3));
    // A static playhead counts quarter columns, clamped to the view.
    EXPECT_EQ(static_playhead_step(0.0f, 1000), 2000);
    // (0.0002 + 1) / 2 * 1000 * 4 = 2000.4 rounds to the same step as 0, so so small a move does
    // not change the step; 0.0005 gives 2001.
    EXPECT_EQ(static_playhead_step(0.0002f, 1000), 2000);
    EXPECT_EQ(static_playhead_step(0.0005f, 1000), 2001);
    EXPECT_EQ(static_playhead_step(3.0f, 1000), 4000);
}

} // namespace
} // namespace qm::waveform
