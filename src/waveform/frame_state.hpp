// The GPU-free half of a deck frame: size handling, easing, the redraw decision and the per-frame data.
#pragma once

#include "waveform/renderer.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qm::waveform {

// The monotonic clock the easing reads; tests drive their own.
using FrameClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr double kReferenceFrameSecs = 1.0 / 60.0;
inline constexpr double kEasePerReferenceFrame = 0.75;
inline constexpr double kMaxFrameSecs = 0.05;
inline constexpr double kSnapDistanceSecs = 1.0;
inline constexpr double kRestThresholdSecs = 0.00001;
inline constexpr std::uint32_t kInitialBloomWidth = 250;
inline constexpr std::uint32_t kInitialBloomHeight = 100;

// The waveform uniform block, std140: 48 bytes.
struct WaveformUniforms
{
    float offset = 0.0f;
    float zoom = 1.0f;
    std::int32_t shader_index = 0;
    std::int32_t padding = 0;
    std::array<float, 3> hsv{0.0f, 1.0f, 1.0f};
    float padding2 = 0.0f;
    std::int32_t static_mode = 0;
    float played_boundary = 0.0f;
    std::array<float, 2> padding3{0.0f, 0.0f};
};
static_assert(sizeof(WaveformUniforms) == 48);

// The tick and loop uniform block, std140: 16 bytes.
struct BeatgridUniforms
{
    float offset = 0.0f;
    float zoom = 1.0f;
    float half_width = 0.0f;
    float padding = 0.0f;
};
static_assert(sizeof(BeatgridUniforms) == 16);

// One blur pass's texel step, std140: 16 bytes.
struct BlurUniforms
{
    std::array<float, 2> direction{0.0f, 0.0f};
    std::array<float, 2> padding{0.0f, 0.0f};
};
static_assert(sizeof(BlurUniforms) == 16);

// What the GPU half does for one call.
struct FramePlan
{
    bool resize = false;       // new scene targets at the request's size
    bool resize_bloom = false; // new bloom textures at the view's bloom size
    bool draw = false;
};

// How one call of the easing went.
struct Easing
{
    bool moved = false;  // the displayed position changed
    bool behind = false; // it has not reached the target yet
};

// Seconds since the previous frame: 1/60 for the first, at most 0.05, 0 when the clock went back.
double frame_secs(const std::optional<std::chrono::steady_clock::time_point>& last,
                  std::chrono::steady_clock::time_point now);

// Eases `current_position` towards `target_position` and stamps `last_frame_time` with `now`.
Easing ease_position(RendererView& view, std::chrono::steady_clock::time_point now);

// Size, easing and the redraw decision of one call. `has_scene`: a scene texture exists. A request of
// width or height 0 changes nothing and draws nothing. Thread-safe: no (the deck's lock).
FramePlan plan_frame(RendererView& view, const FrameRequest& request, bool has_scene,
                     std::chrono::steady_clock::time_point now);

// The playhead's x over the whole track: -1 at the first peak frame, +1 at the last.
float playhead_x(double position, const WaveformData& waveform);

// The waveform uniforms: whole track at rest in static mode, else centred on the playhead.
WaveformUniforms waveform_uniforms(const RendererView& view, float playhead);

// The part of the line list (first vertex, vertex count) that can reach the view: the frames between
// the view's edges and one more on each side. A view zoomed into a long track skips the rest.
std::pair<std::uint32_t, std::uint32_t> visible_lines(const WaveformUniforms& uniforms, std::int32_t length,
                                                      std::uint32_t vertex_count);

// Offset and zoom of the ticks and loop, widened by one pixel on each side.
BeatgridUniforms beatgrid_uniforms(const WaveformUniforms& uniforms, std::uint32_t render_width);

// The loop band and its two edges: 18 vertices.
std::array<BeatTickVertex, 18> loop_vertices(const RendererView& view, const WaveformData& waveform);

// The centre line and the two-pixel playhead, kept inside the view in static mode: 6 vertices.
std::array<WaveformVertex, 6> overlay_vertices(const RendererView& view, float playhead);

// What a scrolling view's strip picture depends on besides its line and tick lists: a change of any
// of these draws the strip again.
struct StripLook
{
    float zoom = 0.0f;
    std::int32_t shader_index = 0;
    std::array<float, 3> hsv{0.0f, 0.0f, 0.0f};
    bool glow = false;
    bool loop_enabled = false;
    double loop_start = 0.0;
    double loop_end = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const StripLook&) const = default;
};
StripLook strip_look(const RendererView& view);

// Columns kept on each side of the shown part of a strip, so that the bloom's blur at the view's
// edges reads drawn pixels, as it does inside the view.
inline constexpr std::uint32_t kStripMargin = 64;

// A strip's columns: `width` in all (about three view widths, at most `max_width`), the view's first
// column at column `left` when the playhead is where the strip was drawn, and `reach`, the farthest the
// view may move either way (in columns) before the strip is drawn again around the playhead.
struct StripLayout
{
    std::uint32_t width = 0;
    std::uint32_t left = 0;
    std::int64_t reach = 0;
};
StripLayout strip_layout(std::uint32_t view_width, std::uint32_t max_width);

// How many columns the view has moved since the strip was drawn around `centre` (both playhead x,
// see playhead_x), rounded to whole columns.
std::int64_t strip_shift(float playhead, float centre, float zoom, std::uint32_t view_width);

// A strip is drawn in slices of at most this many columns, through a multisampled target of a slice.
inline constexpr std::uint32_t kStripSlice = 512;

// The waveform uniforms of a slice `columns` wide of a strip drawn around `centre`, starting
// `from_left` columns right of the view's first column: the view's picture, moved and cut.
WaveformUniforms slice_uniforms(const RendererView& view, float centre, std::int64_t from_left,
                                std::uint32_t columns);

// The columns (first, count) of a scrolling view that its playhead covers, with its halo when it
// glows (the bloom reaches less than the strip's margin).
std::pair<std::int32_t, std::int32_t> playhead_columns(std::uint32_t view_width, bool glow);

// The playhead of a static view in quarter columns: with four samples a pixel, the picture changes
// only when this does.
std::int64_t static_playhead_step(float playhead, std::uint32_t view_width);

// The blur step of a bloom texture size, as the horizontal and vertical passes read it.
BlurUniforms blur_step_h(std::uint32_t bloom_width);
BlurUniforms blur_step_v(std::uint32_t bloom_height);

// The x positions of a tick list's ticks (whole-track coordinates), ascending, each once.
std::vector<float> tick_positions(const std::vector<BeatTickVertex>& vertices);

// Whether a tick of `positions` (ascending) lies within `reach` of `x`.
bool tick_near(const std::vector<float>& positions, float x, float reach);

} // namespace qm::waveform
