// The GPU-free half of a deck frame: size handling, easing, the redraw decision and the per-frame data.
#include "waveform/frame_state.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qm::waveform {

namespace {

// Works out what a deck frame shows without calling the GPU. plan_frame takes in the requested
// size, eases the displayed position and decides whether to draw; playhead_x then turns that
// position into a track coordinate from which uniforms and vertices are built. A scrolling view
// can also be cut from a wider strip: strip_layout sizes it, slice_uniforms describes its slices
// and strip_shift says how far the view has moved over it. Only plan_frame and ease_position
// change the view, so they need the deck's lock.
constexpr WaveformVertex line(float x, float y, const Rgba& c)
{
    return {x, y, c[0], c[1], c[2], c[3]};
}

constexpr Rgba kCentreLine{0.5f, 0.5f, 0.5f, 0.6f};
constexpr Rgba kPlayhead{1.0f, 1.0f, 1.0f, 0.8f};
constexpr Rgba kLoopBand{0.85f, 0.85f, 0.85f, 0.5f};
constexpr Rgba kLoopEdge{0.95f, 0.95f, 0.95f, 0.9f};

// One pixel in normalised device units (the view spans 2); 0 before the first size.
float pixel_width(std::uint32_t render_width)
{
    // For a view 800 pixels wide, one pixel is 2 / 800 = 0.0025.
    return render_width == 0 ? 0.0f : 2.0f / static_cast<float>(render_width);
}

} // namespace

double frame_secs(const std::optional<std::chrono::steady_clock::time_point>& last,
                  std::chrono::steady_clock::time_point now)
{
    if (!last) {
        return kReferenceFrameSecs;
    }
    if (now < *last) {
        // Zero seconds makes ease_position keep the whole distance, so a clock that went back
        // causes no movement unless the target is far enough to snap.
        return 0.0;
    }
    // After a long pause the step is that of three reference frames: 0.75^3, about 0.42 of the
    // distance, is kept.
    return std::min(std::chrono::duration<double>(now - *last).count(), kMaxFrameSecs);
}

Easing ease_position(RendererView& view, std::chrono::steady_clock::time_point now)
{
    const double dt = frame_secs(view.last_frame_time, now);
    view.last_frame_time = now;
    // The power makes the easing independent of the frame rate: two frames of 1/120 s keep
    // 0.75^0.5 twice, which is the same 0.75 as one frame of 1/60 s.
    const double keep = std::pow(kEasePerReferenceFrame, dt / kReferenceFrameSecs);
    const double before = view.current_position;
    const double distance = view.target_position - view.current_position;
    // More than a second away counts as a jump and is taken at once. A distance of 0.4 s on a 1/60
    // s frame moves 0.1 s, and one within the rest threshold does not move, so a settled view can
    // stop drawing.
    if (std::abs(distance) > kSnapDistanceSecs) {
        view.current_position = view.target_position;
    } else if (std::abs(distance) > kRestThresholdSecs) {
        view.current_position += (1.0 - keep) * distance;
    }
    return Easing{std::abs(view.current_position - before) > kRestThresholdSecs,
                  std::abs(view.target_position - view.current_position) > kRestThresholdSecs};
}

FramePlan plan_frame(RendererView& view, const FrameRequest& request, bool has_scene,
                     std::chrono::steady_clock::time_point now)
{
    FramePlan plan;
    // Returns before the easing, so the time stamp stays and the next frame with a real size
    // measures from the last one that had one.
    if (request.width == 0 || request.height == 0) {
        return plan;
    }
    if (request.width != view.render_width || request.height != view.render_height) {
        view.render_width = request.width;
        view.render_height = request.height;
        view.rendered_once = false;
        plan.resize = true;
        // A quarter of the scene size, but at least 1. Widths 800 and 803 both give 200, so the
        // scene targets are renewed and the bloom textures can stay.
        const std::uint32_t bloom_width = std::max<std::uint32_t>(request.width / 4, 1);
        const std::uint32_t bloom_height = std::max<std::uint32_t>(request.height / 4, 1);
        if (bloom_width != view.bloom_width || bloom_height != view.bloom_height) {
            view.bloom_width = bloom_width;
            view.bloom_height = bloom_height;
            plan.resize_bloom = true;
        }
    }
    const Easing easing = ease_position(view, now);
    // The easing has already run, so the position advances whatever is decided here. Being behind
    // is enough to draw even when the last step was too small to count as movement.
    plan.draw = plan.resize || easing.moved || easing.behind || request.force ||
                (view.glow && !view.rendered_once) || !has_scene;
    return plan;
}

float playhead_x(double position, const WaveformData& waveform)
{
    // Seconds times pps gives a frame index, which is scaled to -1 to 1. With 1001 frames at 100
    // per second, 5 s is frame 500 and x = 0.
    return static_cast<float>(position) * waveform.pps() / static_cast<float>(waveform.length - 1) * 2.0f -
           1.0f;
}

WaveformUniforms waveform_uniforms(const RendererView& view, float playhead)
{
    WaveformUniforms u;
    u.offset = view.static_mode ? 0.0f : playhead;
    u.zoom = view.static_mode ? 1.0f : view.zoom;
    u.shader_index = view.shader_index;
    u.hsv = view.hsv;
    u.static_mode = view.static_mode ? 1 : 0;
    // Clamped because the playhead can lie outside the track. Static mode needs it too, as its
    // offset of 0 no longer tells where the playhead is.
    u.played_boundary = std::clamp(playhead, -1.0f, 1.0f);
    return u;
}

std::pair<std::uint32_t, std::uint32_t> visible_lines(const WaveformUniforms& uniforms, std::int32_t length,
                                                      std::uint32_t vertex_count)
{
    // Frame i's vertical line and its joins to frame i + 1 are vertices 6i to 6i + 5.
    constexpr std::uint32_t kPerFrame = 6;
    // Without a usable zoom or offset the range cannot be worked out, so the whole list is drawn.
    // The negated test also catches a NaN zoom.
    if (length < 2 || !(uniforms.zoom > 0.0f) || !std::isfinite(uniforms.offset)) {
        return {0, vertex_count};
    }
    const double last = static_cast<double>(length - 1);
    // Half the view's width in track coordinates. With 1001 frames, zoom 4 and offset 0 it is
    // 0.25, so the edges are frames 375 and 625; one more on each side gives 374 to 626, which is
    // vertex 2244 and a count of 1518.
    const double reach = 1.0 / static_cast<double>(uniforms.zoom);
    const double left = (static_cast<double>(uniforms.offset) - reach + 1.0) / 2.0 * last;
    const double right = (static_cast<double>(uniforms.offset) + reach + 1.0) / 2.0 * last;
    // Beyond these bounds nothing is visible. They also keep the casts below valid: the right edge
    // plus one cannot be negative, and the first frame cannot pass the last.
    if (!(right >= -1.0) || !(left <= last + 1.0)) {
        return {0, 0};
    }
    const auto first_frame = static_cast<std::uint32_t>(std::max(std::floor(left) - 1.0, 0.0));
    const auto last_frame = static_cast<std::uint32_t>(std::min(std::ceil(right) + 1.0, last));
    const std::uint32_t first = std::min(first_frame * kPerFrame, vertex_count);
    // The last frame has no next one to join, so six vertices for it can run past the end of the
    // list.
    const std::uint32_t end = std::min((last_frame + 1) * kPerFrame, vertex_count);
    return {first, end - first};
}

BeatgridUniforms beatgrid_uniforms(const WaveformUniforms& uniforms, std::uint32_t render_width)
{
    return BeatgridUniforms{uniforms.offset, uniforms.zoom, pixel_width(render_width), 0.0f};
}

std::array<BeatTickVertex, 18> loop_vertices(const RendererView& view, const WaveformData& waveform)
{
    // At least 1, so that a waveform of one frame does not divide by zero.
    const float last = static_cast<float>(std::max(waveform.length - 1, 1));
    const float pps = waveform.pps();
    const float xs = static_cast<float>(view.loop_start) * pps / last * 2.0f - 1.0f;
    const float xe = static_cast<float>(view.loop_end) * pps / last * 2.0f - 1.0f;
    const auto band = [](float x, float y) {
        return BeatTickVertex{x, y, 0.0f, kLoopBand[0], kLoopBand[1], kLoopBand[2], kLoopBand[3]};
    };
    std::vector<BeatTickVertex> edges;
    edges.reserve(12);
    push_beat_line_quad(edges, kLoopEdge, xs, -1.0f, 1.0f);
    push_beat_line_quad(edges, kLoopEdge, xe, -1.0f, 1.0f);
    // The band comes first so that its edges are drawn over it. The copy fits only while
    // push_beat_line_quad adds six vertices a call: 6 + 2 * 6 = 18.
    std::array<BeatTickVertex, 18> out{band(xs, -1.0f), band(xe, -1.0f), band(xe, 1.0f),
                                       band(xs, -1.0f), band(xe, 1.0f),  band(xs, 1.0f)};
    std::copy(edges.begin(), edges.end(), out.begin() + 6);
    return out;
}

std::array<WaveformVertex, 6> overlay_vertices(const RendererView& view, float playhead)
{
    const float w1 = pixel_width(view.render_width);
    // Lines at the view's right edge (x = 1 and beyond) are clipped away: the last two pixels keep
    // the playhead of a position at or past the track's end visible.
    const float o = view.static_mode ? std::clamp(playhead, -1.0f, 1.0f - 2.0f * w1) : 0.0f;
    // A scrolling view keeps its playhead at x = 0 and moves the waveform instead. In a static
    // view 800 pixels wide, a playhead at 1.0 is drawn at 0.995 and 0.9975.
    return {line(-1.0f, 0.0f, kCentreLine), line(1.0f, 0.0f, kCentreLine),  line(o, -1.0f, kPlayhead),
            line(o, 1.0f, kPlayhead),       line(o + w1, -1.0f, kPlayhead), line(o + w1, 1.0f, kPlayhead)};
}

StripLook strip_look(const RendererView& view)
{
    // The playhead is left out on purpose of the comparison: its movement is handled by
    // strip_shift and needs no new strip.
    return StripLook{view.zoom,     view.shader_index, view.hsv,
                     view.glow,     view.loop_enabled, view.loop_start,
                     view.loop_end, view.render_width, view.render_height};
}

StripLayout strip_layout(std::uint32_t view_width, std::uint32_t max_width)
{
    // A view of 800 gets 2400 columns, with 800 to its left and a reach of 736. Below 128 columns
    // the second term wins: a view of 100 gets 356, 128 to its left and a reach of 64.
    const std::uint32_t wanted = std::max(3 * view_width, view_width + 4 * kStripMargin);
    const std::uint32_t width = std::max(std::min(wanted, max_width), view_width);
    const std::uint32_t left = (width - view_width) / 2;
    // Signed, because a side narrower than the margin makes the difference negative; the reach
    // then becomes 0.
    const std::int64_t reach =
        std::min<std::int64_t>(left, width - view_width - left) - static_cast<std::int64_t>(kStripMargin);
    return StripLayout{width, left, std::max<std::int64_t>(reach, 0)};
}

std::int64_t strip_shift(float playhead, float centre, float zoom, std::uint32_t view_width)
{
    // One column is 2 / (zoom * view_width) in track coordinates: a move of 0.01 at zoom 10 in 800
    // columns is 40 columns.
    const double columns = (static_cast<double>(playhead) - static_cast<double>(centre)) *
                           static_cast<double>(zoom) * static_cast<double>(view_width) / 2.0;
    // llround has no defined result for a value outside its range, so huge shifts are clamped and
    // non-finite ones count as 0.
    return std::isfinite(columns) ? std::llround(std::clamp(columns, -1e15, 1e15)) : 0;
}

WaveformUniforms slice_uniforms(const RendererView& view, float centre, std::int64_t from_left,
                                std::uint32_t columns)
{
    const double width = static_cast<double>(view.render_width);
    const double step = 2.0 / (width * static_cast<double>(view.zoom));
    // From the view's middle to the slice's middle, in columns. A slice of 512 starting 800 left
    // of an 800-wide view gives -800 + (512 - 800) / 2 = -944.
    const double middle = static_cast<double>(from_left) + (static_cast<double>(columns) - width) / 2.0;
    WaveformUniforms u = waveform_uniforms(view, static_cast<float>(centre + middle * step));
    // Keeps a column equally wide on the narrower target: zoom 10 over 800 columns becomes 15.625
    // over 512.
    u.zoom = static_cast<float>(static_cast<double>(view.zoom) * width / static_cast<double>(columns));
    return u;
}

std::pair<std::int32_t, std::int32_t> playhead_columns(std::uint32_t view_width, bool glow)
{
    // Its two lines lie on the centre's column edge and one column right of it: with four samples a
    // pixel they touch the columns from one left of the centre to one right of the second.
    const auto reach = static_cast<std::int32_t>(glow ? kStripMargin : 0);
    const auto centre = static_cast<std::int32_t>(view_width / 2);
    // For 800 columns this is 399 to 401, three columns, or 131 from column 335 with glow. A view
    // narrower than the halo is covered from edge to edge.
    const std::int32_t first = std::max(centre - 1 - reach, 0);
    const std::int32_t end = std::min(centre + 2 + reach, static_cast<std::int32_t>(view_width));
    return {first, std::max(end - first, 0)};
}

std::int64_t static_playhead_step(float playhead, std::uint32_t view_width)
{
    // The x range spans 2, so the factor 2 gives four steps a column: 1600 for the middle of 800.
    // Clamping stops a playhead beyond the track from changing the step.
    const double quarters = (static_cast<double>(std::clamp(playhead, -1.0f, 1.0f)) + 1.0) *
                            static_cast<double>(view_width) * 2.0;
    return std::llround(quarters);
}

BlurUniforms blur_step_h(std::uint32_t bloom_width)
{
    // One texel in texture coordinates, 0.004 at a width of 250. The width must not be 0, which
    // plan_frame ensures for the bloom size it stores.
    return BlurUniforms{{1.0f / static_cast<float>(bloom_width), 0.0f}, {0.0f, 0.0f}};
}

BlurUniforms blur_step_v(std::uint32_t bloom_height)
{
    return BlurUniforms{{0.0f, 1.0f / static_cast<float>(bloom_height)}, {0.0f, 0.0f}};
}

std::vector<float> tick_positions(const std::vector<BeatTickVertex>& vertices)
{
    std::vector<float> positions;
    positions.reserve(vertices.size() / 6);
    for (const BeatTickVertex& vertex : vertices) {
        positions.push_back(vertex.x);
    }
    std::sort(positions.begin(), positions.end());
    // unique() removes only neighbours that are equal, so the sort has to come first.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

bool tick_near(const std::vector<float>& positions, float x, float reach)
{
    // The first tick not left of the window decides: if it lies beyond x + reach, so do the ones
    // after it. Both ends count as near.
    const auto next = std::lower_bound(positions.begin(), positions.end(), x - reach);
    return next != positions.end() && *next <= x + reach;
}

} // namespace qm::waveform
