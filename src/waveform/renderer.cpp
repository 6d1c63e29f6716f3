// One deck's renderer: installing a waveform and its beat grid, the zoom rule and the frame hand-off.
#include "waveform/renderer.hpp"

#include <algorithm>
#include <utility>

namespace qm::waveform {

namespace {

// A first load or a reset shows 1,100 peak frames at base zoom 1.
constexpr float kFramesAtBaseZoom = 110000.0f;
// Scaled by the base zoom in reset_zoom, so an empty deck at base zoom 1 gets 100, the same value
// as a track of 110,000 frames.
constexpr float kZoomWithoutWaveform = 100.0f;

} // namespace

WaveformRenderer::WaveformRenderer(std::unique_ptr<RendererGpu> gpu, float base_zoom,
                                   std::optional<std::filesystem::path> cache_dir)
    : gpu_(std::move(gpu)), cache_dir_(std::move(cache_dir))
{
    // Only the base zoom is set here; view.zoom keeps its default of 100 until the first waveform
    // is installed, when reset_zoom applies the base zoom.
    view.base_zoom = base_zoom;
}

void WaveformRenderer::install_waveform(std::shared_ptr<const WaveformData> waveform, const std::string& key)
{
    // A null record unloads the deck and returns before the key is used, so the old markers and
    // the overview flag stay as they were.
    if (!waveform) {
        clear_waveform_data();
        return;
    }
    waveform_ = std::move(waveform);
    overview_pending_ = true;
    // Only the first waveform sets the zoom; later tracks keep the zoom in use. reset_zoom reads
    // the length from waveform_, so the record has to be stored before this.
    if (!view.zoom_initialised) {
        reset_zoom();
        view.zoom_initialised = true;
    }
    // The length is signed: a negative one cast straight to size_t would become a huge count, so
    // it is raised to 0 first.
    waveform_vertex_count_ = static_cast<std::uint32_t>(
        line_vertex_count(static_cast<std::size_t>(std::max(waveform_->length, 0))));
    if (gpu_) {
        gpu_->take_lines(waveform_);
    }
    // The ticks are placed with the new waveform's length and frame rate, so the grid comes after
    // waveform_ is replaced.
    load_beatgrid_file(key);
}

void WaveformRenderer::install_waveform(WaveformData waveform, const std::string& key)
{
    install_waveform(std::make_shared<const WaveformData>(std::move(waveform)), key);
}

std::vector<BeatTickVertex> WaveformRenderer::tick_vertices() const
{
    // Markers alone give no ticks: the beats need an end time, which is the waveform's length
    // divided by its frames per second.
    if (!waveform_ || waveform_->length <= 1 || markers_.empty()) {
        return {};
    }
    const float pps = waveform_->pps();
    const auto beats = expand_beats(markers_, static_cast<float>(waveform_->length) / pps);
    return build_tick_vertices(beats, pps, waveform_->length);
}

void WaveformRenderer::load_beatgrid_file(const std::string& key)
{
    // The markers are replaced even while no waveform is held. The tick list is then empty, and
    // the count and the GPU buffer follow it.
    markers_ = read_beatgrid_markers(cache_dir_, key);
    auto ticks = tick_vertices();
    // The count is taken before the list is moved into the GPU half, which leaves ticks without
    // usable contents.
    beat_vertex_count_ = static_cast<std::uint32_t>(ticks.size());
    if (gpu_) {
        gpu_->take_ticks(std::move(ticks));
    }
}

void WaveformRenderer::clear_waveform_data()
{
    waveform_.reset();
    waveform_vertex_count_ = 0;
    beat_vertex_count_ = 0;
    if (gpu_) {
        gpu_->take_lines({});
        gpu_->take_ticks({});
    }
}

std::optional<double> WaveformRenderer::duration_secs() const
{
    return waveform_ ? waveform::duration_secs(*waveform_) : std::nullopt;
}

void WaveformRenderer::reset_zoom()
{
    // The length divided by the zoom is 1,100 at base zoom 1: 330,000 frames give zoom 300, and
    // base zoom 2 doubles that to 600, which shows 550 frames.
    view.zoom = waveform_
                    ? static_cast<float>(waveform_->length) / kFramesAtBaseZoom * 100.0f * view.base_zoom
                    : kZoomWithoutWaveform * view.base_zoom;
}

std::optional<TextureName> WaveformRenderer::render_frame(std::uint32_t width, std::uint32_t height,
                                                          bool force)
{
    if (!gpu_) {
        return std::nullopt;
    }
    const TextureName texture = gpu_->draw(*this, FrameRequest{width, height, force});
    return texture != 0 ? std::optional<TextureName>(texture) : std::nullopt;
}

void WaveformRenderer::release_gpu()
{
    // The objects are freed before the pointer is dropped, and the null pointer makes a second
    // call do nothing, so release() runs once per GPU half.
    if (gpu_) {
        gpu_->release();
        gpu_.reset();
    }
}

void WaveformRenderer::attach_gpu(std::unique_ptr<RendererGpu> gpu)
{
    release_gpu();
    // A default view supplies the starting sizes, so they are written down only in RendererView.
    // frames_drawn is left alone: it keeps growing across GPU halves, and a reader comparing
    // counts still notices the next new picture.
    const RendererView fresh;
    view.render_width = fresh.render_width;
    view.render_height = fresh.render_height;
    view.bloom_width = fresh.bloom_width;
    view.bloom_height = fresh.bloom_height;
    view.rendered_once = fresh.rendered_once;
    gpu_ = std::move(gpu);
    if (gpu_ && waveform_) {
        gpu_->take_lines(waveform_);
        gpu_->take_ticks(tick_vertices());
    }
}

bool WaveformRenderer::take_overview_pending()
{
    return std::exchange(overview_pending_, false);
}

} // namespace qm::waveform
