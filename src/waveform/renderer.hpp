// One deck's waveform view: the loaded waveform, its beat grid, the view settings and its GPU half.
#pragma once

#include "waveform/cache_files.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::waveform {

class WaveformRenderer;

// A GPU texture name the window shows; 0 is none.
using TextureName = std::uint32_t;

// What one frame is asked for: the view's size in pixels and whether to draw even without a change.
struct FrameRequest
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool force = false;
};

// The GPU objects of one renderer: the line and tick buffers, the pipelines and the frame's targets.
// The renderer hands it each waveform and tick list once per load (and again when a new GPU half takes
// over) and keeps no vertex list itself. Thread-safe: no (the window's GPU thread, with the deck's lock
// held).
class RendererGpu
{
  public:
    virtual ~RendererGpu() = default;
    // Replaces the waveform line buffer with the line list of `waveform` (build_line_vertices of its
    // mixed-down frames), made when the buffer is next needed; none, or fewer than two frames, drops it.
    virtual void take_lines(std::shared_ptr<const WaveformData> waveform) = 0;
    // Replaces the beat tick buffer; an empty list drops it.
    virtual void take_ticks(std::vector<BeatTickVertex> vertices) = 0;
    // Draws the renderer's view (easing its position) and returns the texture to show, 0 for none.
    virtual TextureName draw(WaveformRenderer& renderer, const FrameRequest& request) = 0;
    // Frees every GPU object; called once, with the window's context current, before the renderer goes.
    virtual void release() = 0;
};

// Makes the GPU half of a new renderer on the window's context.
using RendererGpuFactory = std::function<std::unique_ptr<RendererGpu>()>;

// The view settings and per-frame state the GPU half reads and (for the easing and targets) keeps.
struct RendererView
{
    bool loop_enabled = false;
    double loop_start = 0.0;
    double loop_end = 0.0;
    double target_position = 0.0; // seconds
    double current_position = 0.0;
    std::optional<std::chrono::steady_clock::time_point> last_frame_time;
    float zoom = 100.0f;
    float base_zoom = 1.0f;
    bool zoom_initialised = false;
    std::int32_t shader_index = 0;
    std::array<float, 3> hsv{0.0f, 1.0f, 1.0f};
    bool static_mode = false;
    bool show_playhead = true;
    bool glow = false;
    std::uint32_t render_width = 0;
    std::uint32_t render_height = 0;
    std::uint32_t bloom_width = 250;
    std::uint32_t bloom_height = 100;
    bool rendered_once = false;
    // Frames the GPU half drew: the texture it returns holds a new picture only when this grew.
    std::uint64_t frames_drawn = 0;
};

// One deck's renderer. Thread-safe: no (its manager's deck lock guards it).
class WaveformRenderer
{
  public:
    WaveformRenderer(std::unique_ptr<RendererGpu> gpu, float base_zoom,
                     std::optional<std::filesystem::path> cache_dir);
    WaveformRenderer(WaveformRenderer&&) noexcept = default;
    WaveformRenderer& operator=(WaveformRenderer&&) noexcept = default;

    // Installs a parsed waveform: the record, the overview flag, the first load's zoom, the line
    // list, then the key's beat grid. The record is shared with every other view of the track.
    void install_waveform(std::shared_ptr<const WaveformData> waveform, const std::string& key);
    void install_waveform(WaveformData waveform, const std::string& key);
    // Reads the key's .bg file and rebuilds the beat ticks. Reports nothing.
    void load_beatgrid_file(const std::string& key);
    // Drops the waveform and both vertex buffers; the markers, zoom and style stay.
    void clear_waveform_data();
    std::optional<double> duration_secs() const;
    // The zoom that shows 1,100 peak frames at base zoom 1; 100 x base zoom without a waveform.
    void reset_zoom();
    // The texture of this frame, none when the GPU half has none to show.
    std::optional<TextureName> render_frame(std::uint32_t width, std::uint32_t height, bool force);
    // Frees the GPU half; the renderer draws nothing until a new one is attached. The waveform, beat
    // grid and view settings stay.
    void release_gpu();
    // Replaces the GPU half (releasing the old one) and hands it the waveform and beat ticks held now;
    // the render targets start again from their creation sizes.
    void attach_gpu(std::unique_ptr<RendererGpu> gpu);
    bool has_gpu() const { return gpu_ != nullptr; }

    // Takes the overview flag: whether a waveform was loaded since the last call.
    bool take_overview_pending();

    const std::shared_ptr<const WaveformData>& waveform() const { return waveform_; }
    const std::vector<feed::BeatgridMarker>& markers() const { return markers_; }
    std::uint32_t waveform_vertex_count() const { return waveform_vertex_count_; }
    std::uint32_t beat_vertex_count() const { return beat_vertex_count_; }
    bool overview_pending() const { return overview_pending_; }

    RendererView view;

  private:
    // The beat ticks of the markers over the waveform held now; none without both.
    std::vector<BeatTickVertex> tick_vertices() const;

    std::unique_ptr<RendererGpu> gpu_;
    std::optional<std::filesystem::path> cache_dir_;
    std::shared_ptr<const WaveformData> waveform_;
    std::vector<feed::BeatgridMarker> markers_;
    std::uint32_t waveform_vertex_count_ = 0;
    std::uint32_t beat_vertex_count_ = 0;
    bool overview_pending_ = false;
};

} // namespace qm::waveform
