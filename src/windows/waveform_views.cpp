// The windows' waveform rendering callbacks: set-up, the per-frame pass with its try-lock and
// redraw-flag rules, teardown, and their installation on a Qt Quick window.
#include "windows/waveform_views.hpp"

#include "ui/list_models.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "waveform/gl_deck_renderer.hpp"
#include "windows/windows.hpp"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSGRendererInterface>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace qm::windows {

namespace {

// Draws deck waveforms into OpenGL textures in step with Qt Quick's frames and shows them through
// the window's bridge rows or, for the cue editor, window properties. install_window_waveforms
// builds a rendering object for each window that has a manager, and install_waveform_rendering
// drives it from the window's signals: set-up once a context is current, a drawing pass per frame,
// GPU release on hiding with restore at the next frame, and teardown with the scene graph. Drawing
// only tries a deck slot's mutex, so a slot in use elsewhere misses a frame instead of stalling
// the window. Redraw requests arrive as shared atomic flags.
constexpr auto kRelaxed = std::memory_order_relaxed;
// A view that has no size draws nothing.
constexpr std::pair<std::uint32_t, std::uint32_t> kUnsized{0, 0};

// Decides whether a pass asks for another frame. A distance equal to the threshold already counts
// as rest, and so does NaN, so a window at rest stops requesting frames.
bool still_moving(const waveform::RendererView& view)
{
    return std::abs(view.target_position - view.current_position) > waveform::kRestThresholdSecs;
}

double number_property(const WaveformWindow& window, const char* name)
{
    bool ok = false;
    // A property that is missing or not numeric reads as 0, which the callers treat as no size, no
    // duration or a zoom below the minimum.
    const double value = window.property(name).toDouble(&ok);
    return ok ? value : 0.0;
}

// Runs `f` with `context` current on the window, or on `fallback` when the window has no surface
// (any more); the context current before is current again afterwards. Nothing runs when neither works.
template <class F>
void run_with_context(QOpenGLContext& context, QWindow& window, QOffscreenSurface& fallback, F&& f)
{
    // Remembered before switching, since the calling thread may already have a context current, or
    // none.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previous_surface = previous != nullptr ? previous->surface() : nullptr;
    // The window comes first; the off-screen surface is tried when the window has no native handle
    // or making the context current on it fails.
    const bool current = (window.handle() != nullptr && context.makeCurrent(&window)) ||
                         (fallback.isValid() && context.makeCurrent(&fallback));
    if (current) {
        f();
    }
    if (previous != nullptr && previous_surface != nullptr) {
        // Without a previous context the borrowed one is let go: a context can be current on one
        // thread at a time, and the render thread needs it again.
        previous->makeCurrent(previous_surface);
    } else if (QOpenGLContext::currentContext() != nullptr) {
        QOpenGLContext::currentContext()->doneCurrent();
    }
}

} // namespace

void apply_waveform_style(waveform::DeckWaveformManager& manager, const WaveformStyle& style)
{
    manager.set_shader_index(style.shader_index);
    // A style without HSV values leaves the manager's present ones in place.
    if (style.hsv) {
        manager.set_hsv((*style.hsv)[0], (*style.hsv)[1], (*style.hsv)[2]);
    }
    manager.set_glow(style.glow);
}

QuickWaveformWindow::QuickWaveformWindow(QQuickWindow* window, ui::AppBridge* bridge)
    : window_(window), bridge_(bridge)
{
}

QuickWaveformWindow::~QuickWaveformWindow() = default;

float QuickWaveformWindow::scale_factor() const
{
    return window_ ? static_cast<float>(window_->effectiveDevicePixelRatio()) : 1.0f;
}

void QuickWaveformWindow::request_redraw()
{
    if (window_) {
        window_->update();
    }
}

bool QuickWaveformWindow::import_texture(waveform::TextureName texture)
{
    // Name 0 is OpenGL's "no texture", and under another graphics API the name would mean nothing
    // to Qt Quick.
    if (!window_ || texture == 0 ||
        window_->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        return false;
    }
    // The wrapper is kept between frames and fetched again once its context is no longer the
    // current one, as after the scene graph was rebuilt.
    if (!context_ || !context_->is_current()) {
        context_ = waveform::gl::GlContext::current();
    }
    if (!context_) {
        return false;
    }
    // Qt Quick would decode the sRGB texture to linear when sampling it into a plain framebuffer.
    context_->skip_srgb_decode(texture);
    return true;
}

QVariant QuickWaveformWindow::property(const char* name) const
{
    return window_ ? window_->property(name) : QVariant();
}

void QuickWaveformWindow::set_property(const char* name, const QVariant& value)
{
    if (window_) {
        window_->setProperty(name, value);
    }
}

std::uint32_t saturating_pixels(double value)
{
    // Written as a negated comparison so that NaN gives 0 as well, along with zero and negative
    // values.
    if (!(value > 0.0)) {
        return 0;
    }
    const double rounded = std::round(value); // halves away from zero
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    // The limit is tested before the cast, because converting a double beyond the integer's range
    // is undefined. So 2.5 gives 3, 0.4 gives 0 and 1e12 gives the largest 32-bit value.
    return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

std::pair<std::uint32_t, std::uint32_t> waveform_view_pixel_size(const ui::AppBridge* bridge,
                                                                 std::size_t deck, float scale)
{
    const int row = static_cast<int>(deck);
    const ui::DeckValues* values = bridge != nullptr ? bridge->deck(row) : nullptr;
    if (values == nullptr) {
        return kUnsized;
    }
    const ui::WaveformViewSize& size = values->view_size();
    const auto height = static_cast<float>(size.height);
    const auto width = static_cast<float>(size.width);
    // Also catches a NaN size, for which both comparisons are false.
    if (!(height > 0.0f) || !(width > 0.0f)) {
        return kUnsized;
    }
    const std::uint32_t w = saturating_pixels(double(width * scale));
    const std::uint32_t h = saturating_pixels(double(height * scale));
    // A view with a real size keeps at least one pixel: a height of 0.3 at scale 1 rounds to 0 and
    // becomes 1, so it is not mistaken for an unsized view.
    return {std::max<std::uint32_t>(w, 1), std::max<std::uint32_t>(h, 1)};
}

ui::WaveformViewRange waveform_view_range(const waveform::WaveformRenderer& renderer)
{
    const auto& waveform = renderer.waveform();
    // Rules out a division by zero below, and a single peak, which spans no time. The caller then
    // gets a default range.
    if (!waveform || waveform->sample_rate < 1 || waveform->samples_per_pixel < 1 || waveform->length < 2) {
        return {};
    }
    const double peaks_per_second = double(waveform->sample_rate) / double(waveform->samples_per_pixel);
    // The peaks enclose one interval fewer than their count: at 44100 Hz and 441 samples per pixel
    // there are 100 peaks a second, so 6001 peaks last 60 seconds.
    const double duration = double(waveform->length - 1) / peaks_per_second;
    double centre = 0.0;
    double span = 0.0;
    const waveform::RendererView& view = renderer.view;
    // Static mode shows the whole track, here a span of 60 around 30. Otherwise zoom divides the
    // span: zoom 4 shows 15 seconds around the current position. A zoom of 0 or less leaves centre
    // and span at 0.
    if (view.static_mode) {
        span = duration;
        centre = 0.5 * duration;
    } else if (view.zoom > 0.0f) {
        span = duration / double(view.zoom);
        centre = view.current_position;
    }
    ui::WaveformViewRange range;
    range.centre = static_cast<float>(centre);
    range.span = static_cast<float>(span);
    return range;
}

void update_waveform_view_range(ui::AppBridge& bridge, std::size_t deck,
                                const waveform::WaveformRenderer& renderer)
{
    // An equal range stays: the marker strips would lay out again for nothing. NaN never equals.
    if (ui::DeckValues* values = bridge.deck(static_cast<int>(deck))) {
        values->set_view_range(waveform_view_range(renderer));
    }
}

WaveformViewBase::WaveformViewBase(WaveformViewDeps deps) : deps_(std::move(deps)) {}

WaveformStyle WaveformViewBase::style() const
{
    return deps_.read_style ? deps_.read_style() : WaveformStyle{};
}

waveform::RendererGpuFactory WaveformViewBase::gpu_factory() const
{
    // A factory given in the dependencies takes the place of the OpenGL one.
    return deps_.make_gpu ? deps_.make_gpu : waveform::gl_renderer_factory();
}

std::size_t WaveformViewBase::visible_decks() const
{
    const std::uint8_t count = deps_.live ? deps_.live->configuration().deck_count : 0;
    // At least one deck is drawn, even before a configuration is known, and the cap keeps the
    // loops within the manager's slots.
    return count == 0 ? 1 : std::min<std::size_t>(count, waveform::kDeckSlots);
}

double WaveformViewBase::live_position(std::size_t deck) const
{
    return deps_.live ? deps_.live->deck_numbers(deck).position : 0.0;
}

// Turns a rendered texture into a frame the UI can show, or returns nothing when that drawing was
// already published or cannot be imported. Its users then leave the picture on show alone.
std::optional<ui::TextureFrame> WaveformViewBase::import_frame(std::size_t deck,
                                                               const waveform::WaveformRenderer& renderer,
                                                               waveform::TextureName texture,
                                                               std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t drawn = renderer.view.frames_drawn;
    // The renderer's draw count serves as the picture's version: if it still equals the count
    // recorded for this deck, nothing new was drawn.
    if (deck >= published_draws_.size() || drawn == published_draws_[deck]) {
        return std::nullopt;
    }
    if (!deps_.window || !deps_.window->import_texture(texture)) {
        return std::nullopt;
    }
    // Recorded only after a successful import, so a failed one is tried again with the same
    // drawing on the next pass.
    published_draws_[deck] = drawn;
    ui::TextureFrame frame;
    frame.texture = texture;
    // Sizes are unsigned 32-bit here but int in the frame; clamping keeps a huge value from
    // turning negative.
    frame.width = static_cast<int>(std::min<std::uint32_t>(width, std::numeric_limits<int>::max()));
    frame.height = static_cast<int>(std::min<std::uint32_t>(height, std::numeric_limits<int>::max()));
    // Rises with each published frame, so two frames differ even when texture name and size are
    // the same.
    frame.counter = ++frames_published_;
    return frame;
}

void WaveformViewBase::publish(ui::AppBridge* bridge, std::size_t deck,
                               const waveform::WaveformRenderer& renderer, waveform::TextureName texture,
                               std::uint32_t width, std::uint32_t height)
{
    ui::DeckValues* values = bridge != nullptr ? bridge->deck(static_cast<int>(deck)) : nullptr;
    // Leaves before import_frame, so without a row the drawing is not marked as published and can
    // still be shown later.
    if (values == nullptr) {
        return;
    }
    auto frame = import_frame(deck, renderer, texture, width, height);
    if (!frame) {
        return;
    }
    values->set_waveform_image(ui::WaveformPicture(*frame));
}

// Draws one deck for the windows' frame passes and reports how it went: empty for no slot or
// renderer, busy for a slot locked elsewhere, moving when another frame is needed. At most one of
// the three is set here.
DeckFrame WaveformViewBase::deck_frame(std::size_t deck, bool force, double target, ui::AppBridge* bridge)
{
    DeckFrame out;
    const auto slot = deps_.manager ? deps_.manager->slot(deck) : nullptr;
    if (!slot) {
        out.empty = true;
        return out;
    }
    // Waiting here would hold up the window's whole frame, so a lock held elsewhere just skips
    // this deck. The lock then stays held until the function returns, covering drawing, publishing
    // and the range.
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        out.busy = true;
        return out;
    }
    if (!slot->renderer) {
        out.empty = true;
        return out;
    }
    waveform::WaveformRenderer& renderer = *slot->renderer;
    // Set before render_frame so that this very frame works towards the new position.
    renderer.view.target_position = target;
    const float scale = deps_.window ? deps_.window->scale_factor() : 1.0f;
    const auto [width, height] = waveform_view_pixel_size(bridge, deck, scale);
    if (const auto texture = renderer.render_frame(width, height, force)) {
        publish(bridge, deck, renderer, *texture, width, height);
    }
    // Updated even when no texture came back, since the range depends on the waveform, zoom and
    // position, not on a new picture.
    if (bridge != nullptr) {
        update_waveform_view_range(*bridge, deck, renderer);
    }
    // Compared after the render call and still under the lock, so it reflects the view as this
    // frame left it.
    out.moving = still_moving(renderer.view);
    return out;
}

// Frees the GPU side of each slot and takes the textures off the rows. It needs the window's
// context current, which the hide handler arranges before calling.
void WaveformViewBase::release_gpu()
{
    forget_published();
    if (!deps_.manager) {
        return;
    }
    ui::AppBridge* bridge = deps_.window ? deps_.window->bridge() : nullptr;
    for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
        deps_.manager->release_gpu(i);
        // The picture's texture is gone: the row shows nothing until the window draws again.
        ui::DeckValues* values = bridge != nullptr ? bridge->deck(static_cast<int>(i)) : nullptr;
        // Only pictures that refer to a texture are dropped; any other kind of picture does not
        // depend on the GPU objects and stays.
        if (values != nullptr && values->waveform_image().is_frame()) {
            values->set_waveform_image(ui::WaveformPicture());
        }
    }
}

// Counterpart of release_gpu, run before the first drawing pass after the window was hidden.
void WaveformViewBase::restore_gpu()
{
    if (!deps_.manager) {
        return;
    }
    const auto make_gpu = gpu_factory();
    for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
        deps_.manager->restore_gpu(i, make_gpu);
    }
}

MainWindowWaveforms::MainWindowWaveforms(WaveformViewDeps deps, std::function<void()> on_set_up)
    : WaveformViewBase(std::move(deps)), on_set_up_(std::move(on_set_up))
{
}

void MainWindowWaveforms::set_up()
{
    forget_published();
    if (!deps_.manager) {
        return;
    }
    // The order matters: the renderers must exist before waveforms are loaded into them and the
    // style is applied.
    deps_.manager->init_gpu_all_decks(gpu_factory());
    // Fresh renderers hold no waveform: bring back what the controller loaded before this set-up.
    for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
        // A failed reload is logged only if the manager is not still awaiting that deck's
        // waveform; a pending one is no error.
        if (auto reloaded = deps_.manager->reload_deck_waveform(i);
            !reloaded && !deps_.manager->waveform_awaited(i)) {
            spdlog::error("Failed to reload waveform for main deck {}: {}", i + 1, reloaded.error());
        }
    }
    apply_waveform_style(*deps_.manager, style());
    // Runs last, when the decks have their waveforms and style. Without a manager set_up has
    // returned earlier and the callback is not called.
    if (on_set_up_) {
        on_set_up_();
    }
}

void MainWindowWaveforms::before_rendering()
{
    const bool force = deps_.reloads && deps_.reloads->main.load(kRelaxed);
    if (!deps_.window || !deps_.window->reachable()) {
        return; // the request stays for a later frame
    }
    ui::AppBridge* bridge = deps_.window->bridge();
    bool moving = false;
    const std::size_t n = visible_decks();
    for (std::size_t i = 0; i < n; ++i) {
        // deck_frame stands left of the || on purpose: with the operands swapped, the first moving
        // deck would short-circuit the call and the decks after it would not be drawn.
        moving = deck_frame(i, force, live_position(i), bridge).moving || moving;
    }
    // One request serves the whole window. Once the decks are at rest none is made, and the chain
    // of self-requested frames ends.
    if (moving) {
        deps_.window->request_redraw();
    }
    if (deps_.reloads) {
        deps_.reloads->main.store(false, std::memory_order_release);
    }
}

void MainWindowWaveforms::tear_down()
{
    forget_published();
    // The context is still current: the GL objects go with it; the track keys stay for the next set-up.
    if (deps_.manager) {
        for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
            deps_.manager->clear_deck(i);
        }
    }
}

// Prepares all slots like the main window, then also draws a first picture of the visible decks at
// position 0, without waiting for a frame pass.
void MonitorWaveforms::set_up()
{
    forget_published();
    if (!deps_.manager) {
        return;
    }
    waveform::DeckWaveformManager& manager = *deps_.manager;
    manager.init_gpu_all_decks(gpu_factory());
    for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
        if (auto reloaded = manager.reload_deck_waveform(i); !reloaded && !manager.waveform_awaited(i)) {
            spdlog::error("Failed to reload waveform for monitor deck {}: {}", i + 1, reloaded.error());
        }
    }
    apply_waveform_style(manager, style());
    const bool reachable = deps_.window && deps_.window->reachable();
    // The QML property picks whole-track or scrolling display. It is read at set-up only, and an
    // unreachable window gets the scrolling kind.
    manager.set_static_mode(reachable && deps_.window->property("static_waveforms").toBool());
    const float scale = reachable ? deps_.window->scale_factor() : 1.0f;
    ui::AppBridge* bridge = reachable ? deps_.window->bridge() : nullptr;
    const std::size_t n = visible_decks();
    for (std::size_t i = 0; i < n; ++i) {
        manager.set_target_position(i, 0.0);
        const auto slot = manager.slot(i);
        std::unique_lock lock(slot->mutex, std::try_to_lock);
        if (!lock.owns_lock() || !slot->renderer) {
            // A slot locked elsewhere, or one without a renderer, is left to the later frame
            // passes.
            continue;
        }
        const auto [width, height] = reachable ? waveform_view_pixel_size(bridge, i, scale) : kUnsized;
        // Forced, because the view has not moved and so gives no reason of its own to draw. An
        // unreachable window passes a size of 0 x 0.
        const auto texture = slot->renderer->render_frame(width, height, true);
        if (!reachable) {
            continue; // nowhere to show it
        }
        if (texture) {
            publish(bridge, i, *slot->renderer, *texture, width, height);
        }
        if (bridge != nullptr) {
            update_waveform_view_range(*bridge, i, *slot->renderer);
        }
    }
}

void MonitorWaveforms::before_rendering()
{
    const bool force = deps_.reloads && deps_.reloads->monitor.load(kRelaxed);
    // Returning here leaves the redraw request standing for a later frame.
    if (!deps_.window || !deps_.window->reachable() || !deps_.manager) {
        return;
    }
    ui::AppBridge* bridge = deps_.window->bridge();
    bool moving = false;
    const std::size_t n = visible_decks();
    for (std::size_t i = 0; i < n; ++i) {
        const double position = live_position(i);
        deps_.manager->set_target_position(i, position);
        moving = deck_frame(i, force, position, bridge).moving || moving;
    }
    if (moving) {
        deps_.window->request_redraw();
    }
    if (deps_.reloads) {
        deps_.reloads->monitor.store(false, std::memory_order_release);
    }
}

void MonitorWaveforms::tear_down()
{
    forget_published();
    if (deps_.manager) {
        for (std::size_t i = 0; i < waveform::kDeckSlots; ++i) {
            deps_.manager->clear_deck(i);
        }
    }
}

// The deck index is clamped to the last slot, because it later indexes both the manager's slots
// and the array of redraw flags.
DeckWindowWaveform::DeckWindowWaveform(WaveformViewDeps deps, std::size_t deck)
    : WaveformViewBase(std::move(deps)), deck_(std::min(deck, waveform::kDeckSlots - 1))
{
}

void DeckWindowWaveform::set_up()
{
    forget_published();
    if (!deps_.manager) {
        return;
    }
    // This window uses a single slot, so the others in its manager are not touched, here or in
    // tear_down.
    deps_.manager->init_gpu_deck(deck_, gpu_factory());
    if (auto reloaded = deps_.manager->reload_deck_waveform(deck_);
        !reloaded && !deps_.manager->waveform_awaited(deck_)) {
        spdlog::error("Failed to reload waveform for deck {} window: {}", deck_ + 1, reloaded.error());
    }
    apply_waveform_style(*deps_.manager, style());
    if (deps_.reloads) {
        // Asks for a forced draw, so the first frame after set-up shows a picture even if the
        // position is at rest.
        deps_.reloads->decks[deck_].store(true, kRelaxed);
    }
}

void DeckWindowWaveform::before_rendering()
{
    if (!deps_.window || !deps_.window->reachable()) {
        return;
    }
    // Taken only after the window proved reachable, so an early return does not use the request
    // up. Reading and clearing are one step: a request made during the drawing sets the flag again
    // and counts for the next frame.
    const bool force = deps_.reloads && deps_.reloads->decks[deck_].exchange(false);
    const DeckFrame frame = deck_frame(deck_, force, live_position(deck_), deps_.window->bridge());
    // Only a busy slot puts the request back; an empty deck has nothing to redraw and lets it go.
    if (frame.busy && force && deps_.reloads) {
        // Not drawn this time: the request waits for the next frame.
        deps_.reloads->decks[deck_].store(true, kRelaxed);
    }
    if (frame.moving) {
        deps_.window->request_redraw();
    }
}

void DeckWindowWaveform::tear_down()
{
    forget_published();
    if (deps_.manager) {
        deps_.manager->clear_deck(deck_);
    }
}

// Without a shared flag the editor makes its own, so the other methods can use redraw_ without a
// null test.
CueEditorWaveform::CueEditorWaveform(WaveformViewDeps deps, std::shared_ptr<std::atomic<bool>> redraw)
    : WaveformViewBase(std::move(deps)),
      redraw_(redraw ? std::move(redraw) : std::make_shared<std::atomic<bool>>())
{
}

void CueEditorWaveform::set_up()
{
    forget_published();
    if (!deps_.manager) {
        return;
    }
    waveform::DeckWaveformManager& manager = *deps_.manager;
    manager.init_gpu_deck(0, gpu_factory());
    // An empty key means no track is chosen, so there is neither a waveform nor a beat grid to
    // load. The grid is loaded even when the waveform reload failed.
    if (!manager.deck_track_key(0).empty()) {
        if (auto reloaded = manager.reload_deck_waveform(0); !reloaded) {
            spdlog::error("Failed to load waveform for cue editor: {}", reloaded.error());
        }
        manager.load_beatgrid(0);
    }
    apply_waveform_style(manager, style());
    // The editor draws its own playhead; the renderer keeps only the centre line.
    manager.with_renderer(0,
                          [](waveform::WaveformRenderer& renderer) { renderer.view.show_playhead = false; });
    // Makes the first frame draw with force.
    redraw_->store(true);
}

// Gives the editor a track length when the QML has none, trying the renderer's duration first and
// an estimate from the cue markers last. The caller has checked the window and holds the slot's
// lock, which keeps the renderer in place.
void CueEditorWaveform::fill_missing_duration(const waveform::WaveformRenderer& renderer)
{
    // Runs on each drawing pass, but a positive duration, once written, ends it here.
    if (number_property(*deps_.window, "track_duration") > 0.0) {
        return;
    }
    if (const auto duration = renderer.duration_secs()) {
        deps_.window->set_property("track_duration", *duration);
        return;
    }
    if (renderer.waveform()) {
        return; // a waveform without a usable rate: the duration stays as it is
    }
    double duration = kFallbackSeconds;
    const QVariant markers = deps_.window->property("cue_markers");
    if (auto* object = markers.value<QObject*>()) {
        if (auto* rows = dynamic_cast<ui::CueRowsModel*>(object)) {
            double latest = 0.0;
            for (const CueTableRow& row : rows->rows()) {
                latest = std::max(latest, double(row.time));
            }
            // The estimate reaches past the last cue so that every marker fits: a latest cue at 95
            // seconds gives 95 plus kFallbackSeconds. Without a cue model, kFallbackSeconds alone
            // is used.
            duration = latest + kFallbackSeconds;
        }
    }
    deps_.window->set_property("track_duration", duration);
}

void CueEditorWaveform::before_rendering()
{
    if (!deps_.window || !deps_.window->reachable() || !deps_.manager) {
        return;
    }
    WaveformWindow& window = *deps_.window;
    // When no overview comes back, the window keeps the image it has. This step is separate from
    // the waveform below, which may be skipped for a busy slot.
    if (auto overview = deps_.manager->render_overview_image(0, kOverviewWidth, kOverviewHeight)) {
        window.set_property("overview_image", QVariant::fromValue(*overview));
    }
    draw_waveform();
}

void CueEditorWaveform::draw_waveform()
{
    if (!deps_.window || !deps_.window->reachable() || !deps_.manager) {
        return;
    }
    WaveformWindow& window = *deps_.window;
    // Taken before the lock is tried, hence put back below if the slot is busy; otherwise the
    // request would be lost with the skipped frame.
    const bool force = redraw_->exchange(false);
    const auto slot = deps_.manager->slot(0);
    std::unique_lock lock(slot->mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (force) {
            redraw_->store(true);
        }
        return;
    }
    if (!slot->renderer) {
        return;
    }
    waveform::WaveformRenderer& renderer = *slot->renderer;
    fill_missing_duration(renderer);

    const double scale = window.scale_factor();
    // The QML gives sizes in logical pixels: a width of 640 at scale 1.5 becomes 960 texture
    // pixels.
    const std::uint32_t width = saturating_pixels(number_property(window, "render_width") * scale);
    const std::uint32_t height = saturating_pixels(number_property(window, "render_height") * scale);
    if (width == 0 || height == 0) {
        return;
    }
    const auto asked_zoom = static_cast<float>(number_property(window, "zoom_ratio"));
    // The comparison also sends NaN to the minimum, and a missing property, read as 0, ends there
    // if the minimum is positive.
    const float zoom = asked_zoom > kMinZoom ? asked_zoom : kMinZoom;
    const double centre = number_property(window, "center_time");
    // A zoom or scroll is a new picture: the renderer itself redraws only for a resize or a moving
    // position, and a zoom about the middle keeps the position.
    const bool view_changed = renderer.view.zoom != zoom || renderer.view.current_position != centre;
    // The view is changed only after view_changed was worked out from the old values; assigned
    // earlier, the comparison would find no difference.
    renderer.view.zoom = zoom;
    renderer.view.target_position = centre;
    // Target and current position are set alike, so the view jumps to the asked centre instead of
    // gliding there.
    renderer.view.current_position = centre;
    if (const auto texture = renderer.render_frame(width, height, force || view_changed)) {
        // Uses import_frame rather than publish, because the editor shows its picture through a
        // window property and not a deck row.
        if (auto frame = import_frame(0, renderer, *texture, width, height)) {
            window.set_property("waveform_image", QVariant::fromValue(*frame));
        }
    }
}

void CueEditorWaveform::tear_down()
{
    forget_published();
    if (deps_.manager) {
        deps_.manager->clear_deck(0);
    }
}

void CueEditorWaveform::release_gpu()
{
    // The base class clears only the bridge's rows, so the editor's own picture property, which
    // names a released texture, is emptied separately.
    WaveformViewBase::release_gpu();
    if (deps_.window && deps_.window->reachable() && deps_.window->property("waveform_image").isValid()) {
        deps_.window->set_property("waveform_image", QVariant());
    }
}

// Connects the rendering to the window's life. The handlers share one State, kept alive by their
// captures, and the window as context object ends the connections with it.
void install_waveform_rendering(QQuickWindow& window, std::shared_ptr<WaveformRendering> rendering)
{
    struct State
    {
        std::shared_ptr<WaveformRendering> rendering;
        bool pending = false; // an OpenGL scene graph exists; set-up waits for its context to be current
        bool ready = false;
        bool released = false; // hidden: the GPU objects went, the next frame brings them back
        std::unique_ptr<QOffscreenSurface> fallback_surface;
        // Set-up runs with the window's context current: at once when Qt made it current for the
        // initialisation, else before the first frame.
        void try_set_up()
        {
            // pending stays set while no context is current, so the call before the first frame
            // gets another chance.
            if (!pending || !waveform::gl::GlContext::current()) {
                return;
            }
            // Cleared before set_up runs, so one scene graph leads to one set-up.
            pending = false;
            run_logged("set up the window's waveforms", [&] { rendering->set_up(); });
            ready = true;
        }
    };
    auto state = std::make_shared<State>();
    state->rendering = std::move(rendering);
    QQuickWindow* w = &window;
    QObject::connect(
        w, &QQuickWindow::sceneGraphInitialized, w,
        [state, w] {
            // Under another graphics API pending is not set, and the later handlers then find
            // nothing to do.
            if (w->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
                return;
            }
            state->pending = true;
            // The direct connection matters: the handler runs on the thread that emits the signal,
            // the render thread under Qt's threaded loop, where the context can be current. A
            // queued call would miss it.
            state->try_set_up();
        },
        Qt::DirectConnection);
    QObject::connect(
        w, &QQuickWindow::beforeSynchronizing, w,
        [state, w] {
            // Qt emits this signal with the GUI thread blocked, so the handler can read window
            // properties, write the bridge and change State without racing the GUI thread's
            // visibility handler.
            if (!state->ready && !state->pending) {
                return;
            }
            // Tells Qt Quick that foreign OpenGL calls follow, so it does not rely on its cached
            // state; it must be paired with endExternalCommands below.
            w->beginExternalCommands();
            state->try_set_up();
            // Restoring comes before rendering, since the pass below needs the GPU objects that
            // hiding released.
            if (state->ready && state->released) {
                state->released = false;
                run_logged("restore the window's waveforms", [&] { state->rendering->restore_gpu(); });
            }
            if (state->ready) {
                run_logged("render the window's waveforms", [&] { state->rendering->before_rendering(); });
            }
            w->endExternalCommands();
        },
        Qt::DirectConnection);
    QObject::connect(w, &QWindow::visibleChanged, w, [state, w](bool visible) {
        // Only hiding matters here, and only once: showing needs no work because the next frame
        // restores, and a second release is skipped.
        if (visible || !state->ready || state->released) {
            return;
        }
        // Qt keeps a hidden window's scene graph: the GPU objects go now, with its context current.
        auto* context = static_cast<QOpenGLContext*>(
            w->rendererInterface()->getResource(w, QSGRendererInterface::OpenGLContextResource));
        if (context == nullptr) {
            return;
        }
        // Created here because Qt wants off-screen surfaces created on the GUI thread, and with
        // the context's format so that the two match. It is kept for later hides.
        if (!state->fallback_surface) {
            state->fallback_surface = std::make_unique<QOffscreenSurface>();
            state->fallback_surface->setFormat(context->format());
            state->fallback_surface->create();
        }
        run_with_context(*context, *w, *state->fallback_surface, [&] {
            // Set inside the callback: if no surface could be made current, nothing was released
            // and the next frame must not restore.
            state->released = true;
            run_logged("release the hidden window's waveforms", [&] { state->rendering->release_gpu(); });
        });
    });
    QObject::connect(
        w, &QQuickWindow::sceneGraphInvalidated, w,
        [state] {
            state->pending = false;
            // A later set-up starts from new renderers, so a restore left over from hiding must
            // not run on top of it.
            state->released = false;
            if (!state->ready) {
                return;
            }
            // Cleared so that no frame draws after teardown; a new sceneGraphInitialized can start
            // the cycle again.
            state->ready = false;
            run_logged("tear down the window's waveforms", [&] { state->rendering->tear_down(); });
        },
        Qt::DirectConnection);
}

void install_window_waveforms(WindowSet& set, const WindowWaveformDeps& deps)
{
    // Captures by reference, which holds because it is called only within this function.
    const auto view_deps = [&](const std::shared_ptr<waveform::DeckWaveformManager>& manager,
                               QQuickWindow* window, ui::AppBridge* bridge) {
        WaveformViewDeps out;
        out.manager = manager;
        out.live = deps.live;
        out.reloads = deps.reloads;
        out.read_style = deps.read_style;
        out.window = std::make_shared<QuickWaveformWindow>(window, bridge);
        out.make_gpu = deps.make_gpu;
        return out;
    };
    // A window, its manager and its Qt Quick window must all exist; otherwise that window simply
    // gets no waveform rendering. The same test guards the windows below.
    if (set.main && deps.managers.main && set.main->host().window() != nullptr) {
        QQuickWindow* window = set.main->host().window();
        install_waveform_rendering(
            *window,
            std::make_shared<MainWindowWaveforms>(
                view_deps(deps.managers.main, window, &set.main->app_bridge()), deps.on_main_set_up));
    }
    if (ProgramWindow* monitor = set.find("monitor");
        monitor != nullptr && deps.managers.monitor && monitor->window() != nullptr) {
        QQuickWindow* window = monitor->window();
        install_waveform_rendering(*window, std::make_shared<MonitorWaveforms>(view_deps(
                                                deps.managers.monitor, window, &monitor->app_bridge())));
    }
    if (ProgramWindow* editor = set.find("cue editor");
        editor != nullptr && deps.managers.cue_editor && editor->window() != nullptr) {
        // An aliasing pointer: it points at the single flag but shares ownership of the whole
        // reloads object, which therefore lives as long as the editor's rendering.
        const std::shared_ptr<std::atomic<bool>> redraw(deps.reloads, &deps.reloads->cue_editor);
        install_waveform_rendering(*editor->window(), std::make_shared<CueEditorWaveform>(
                                                          view_deps(deps.managers.cue_editor,
                                                                    editor->window(), &editor->app_bridge()),
                                                          deps.reloads ? redraw : nullptr));
    }
    // The index ties things together: the window at k = 2 takes the manager at 2 and draws deck
    // slot 2.
    for (std::size_t k = 0; k < set.decks.size(); ++k) {
        DeckWindow* deck = set.decks[k].get();
        const auto& manager = deps.managers.deck_windows[k];
        if (deck == nullptr || !manager || deck->window() == nullptr) {
            continue;
        }
        install_waveform_rendering(
            *deck->window(),
            std::make_shared<DeckWindowWaveform>(view_deps(manager, deck->window(), &deck->app_bridge()), k));
    }
}

} // namespace qm::windows
