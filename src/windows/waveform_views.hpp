// The rendering callbacks that draw deck waveforms into the windows: the main window, the Monitor, the
// six pop-out deck windows and the cue editor, and the two helpers between a deck's UI state and its
// render parameters.
#pragma once

#include "feed/live/live_view.hpp"
#include "ui/app_bridge.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "waveform/renderer.hpp"
#include "windows/display_state.hpp"

#include <QPointer>
#include <QQuickWindow>
#include <QVariant>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qm::waveform::gl {
class GlContext;
}

namespace qm::windows {

struct WindowSet;

// The look every window's renderers take at set-up, read from the settings under their lock.
struct WaveformStyle
{
    std::int32_t shader_index = 0;
    std::optional<std::array<float, 3>> hsv;
    bool glow = false;
};

// Applies a style to all six decks of a manager.
void apply_waveform_style(waveform::DeckWaveformManager& manager, const WaveformStyle& style);

// What a rendering callback reaches of its window. The Qt one works over a QQuickWindow and its
// bridge; tests use a fake. Thread-safe: no (UI thread only).
class WaveformWindow
{
  public:
    virtual ~WaveformWindow() = default;
    // Whether the window still exists.
    virtual bool reachable() const = 0;
    // The window's own bridge; null when the window has none or is gone.
    virtual ui::AppBridge* bridge() = 0;
    virtual float scale_factor() const = 0;
    // Another frame once the next refresh tick comes: the passes ask from inside a frame.
    virtual void request_redraw() = 0;
    // Makes a renderer's texture (8-bit RGBA, sRGB) showable in the window; false when refused.
    virtual bool import_texture(waveform::TextureName texture) = 0;
    // The window's root properties; an invalid value when missing or when the window is gone.
    virtual QVariant property(const char* name) const = 0;
    virtual void set_property(const char* name, const QVariant& value) = 0;
};

// The window over Qt Quick: the scale factor is the window's device pixel ratio, a redraw is
// QQuickWindow::update (which the program's frame pacer holds to the next tick), import makes sampling
// skip the sRGB decode on the window's current context.
class QuickWaveformWindow final : public WaveformWindow
{
  public:
    QuickWaveformWindow(QQuickWindow* window, ui::AppBridge* bridge);
    ~QuickWaveformWindow() override;

    bool reachable() const override { return !window_.isNull(); }
    ui::AppBridge* bridge() override { return window_ ? bridge_.data() : nullptr; }
    float scale_factor() const override;
    void request_redraw() override;
    bool import_texture(waveform::TextureName texture) override;
    QVariant property(const char* name) const override;
    void set_property(const char* name, const QVariant& value) override;

    QQuickWindow* window() const { return window_; }

  private:
    QPointer<QQuickWindow> window_;
    QPointer<ui::AppBridge> bridge_;
    std::shared_ptr<waveform::gl::GlContext> context_;
};

// The pixel size a deck renders at: the deck's `view_size` on the bridge times the scale, rounded half
// away from zero, saturated to 32 bits and at least 1; 0 x 0 (nothing drawn, no render targets) when the
// row is missing or not positive: a view not laid out shows nothing.
std::pair<std::uint32_t, std::uint32_t> waveform_view_pixel_size(const ui::AppBridge* bridge,
                                                                 std::size_t deck, float scale);

// The part of the track a deck shows, as {centre, span} in seconds: the whole track in static mode,
// else duration / zoom around the current position; {0, 0} without a usable waveform or zoom.
ui::WaveformViewRange waveform_view_range(const waveform::WaveformRenderer& renderer);
// Writes that range into the bridge deck's `view_range` when it differs.
void update_waveform_view_range(ui::AppBridge& bridge, std::size_t deck,
                                const waveform::WaveformRenderer& renderer);

// A value rounded half away from zero and saturated to 0 .. 4294967295 (NaN gives 0).
std::uint32_t saturating_pixels(double value);

// One window's callbacks around its frames. The Qt signals of `install_waveform_rendering` call them on
// the UI thread (the basic render loop) with the window's context current.
class WaveformRendering
{
  public:
    virtual ~WaveformRendering() = default;
    virtual void set_up() = 0;
    virtual void before_rendering() = 0;
    virtual void tear_down() = 0;
    // The window was hidden (its context current): its GPU objects go, what they showed is taken off
    // its bridge; the renderers keep their waveforms, beat grids and view settings.
    virtual void release_gpu() = 0;
    // The window is shown again (its context current, before its first frame): GPU objects again,
    // filled from what the renderers kept, so no file is read.
    virtual void restore_gpu() = 0;
};

// What every window's callback holds.
struct WaveformViewDeps
{
    std::shared_ptr<waveform::DeckWaveformManager> manager;
    std::shared_ptr<const feed::LiveView> live;
    // The reload requests the views take; none: nothing to reload.
    std::shared_ptr<WaveformReloads> reloads;
    // Reads the settings' style under the settings lock; none: the defaults.
    std::function<WaveformStyle()> read_style;
    std::shared_ptr<WaveformWindow> window;
    // The renderers' GPU half; none: GL renderers on the current context.
    waveform::RendererGpuFactory make_gpu;
};

// How one deck's frame went.
struct DeckFrame
{
    bool busy = false;   // the deck's lock was held elsewhere: nothing was drawn
    bool empty = false;  // the deck has no renderer yet
    bool moving = false; // its displayed position is still easing towards the target
};

// The parts the windows' callbacks share: the deck frame and publishing a texture.
class WaveformViewBase : public WaveformRendering
{
  public:
    explicit WaveformViewBase(WaveformViewDeps deps);

    // Deck i's frame: try its lock (never wait), set the target, render at the bridge's size with
    // `force`, publish the texture as deck i's `waveform_image`, update its `view_range`.
    DeckFrame deck_frame(std::size_t deck, bool force, double target, ui::AppBridge* bridge);
    // Frames published so far (every frame row carries the count).
    std::uint64_t frames_published() const { return frames_published_; }
    void release_gpu() override;
    void restore_gpu() override;

  protected:
    WaveformStyle style() const;
    // The texture as a frame row value; none when the renderer drew nothing new into it since the
    // deck's last frame row (the window would otherwise draw again for a picture that did not change),
    // or when the window refuses it.
    std::optional<ui::TextureFrame> import_frame(std::size_t deck, const waveform::WaveformRenderer& renderer,
                                                 waveform::TextureName texture, std::uint32_t width,
                                                 std::uint32_t height);
    void publish(ui::AppBridge* bridge, std::size_t deck, const waveform::WaveformRenderer& renderer,
                 waveform::TextureName texture, std::uint32_t width, std::uint32_t height);
    // Forgets what was published: the next set-up's renderers count their frames from 0.
    void forget_published() { published_draws_.fill(0); }
    waveform::RendererGpuFactory gpu_factory() const;
    // Decks a frame draws: 1 with a deck count of 0, else the count up to 6.
    std::size_t visible_decks() const;
    double live_position(std::size_t deck) const;

    WaveformViewDeps deps_;
    std::uint64_t frames_published_ = 0;
    std::array<std::uint64_t, waveform::kDeckSlots> published_draws_{};
};

// The main window: all six decks, the live positions, the main window's reload request.
class MainWindowWaveforms final : public WaveformViewBase
{
  public:
    // `on_set_up`: runs at the end of every set-up, the window's context current (the outputs that draw
    // beside the windows start there); none does nothing.
    MainWindowWaveforms(WaveformViewDeps deps, std::function<void()> on_set_up = {});
    void set_up() override;
    void before_rendering() override;
    void tear_down() override;

  private:
    std::function<void()> on_set_up_;
};

// The Monitor window: all six decks, static mode from the window, `monitor_waveforms_reload`.
class MonitorWaveforms final : public WaveformViewBase
{
  public:
    using WaveformViewBase::WaveformViewBase;
    void set_up() override;
    void before_rendering() override;
    void tear_down() override;
};

// Pop-out deck window k: its own manager's slot k, flag k of `deck_waveforms_reload`.
class DeckWindowWaveform final : public WaveformViewBase
{
  public:
    DeckWindowWaveform(WaveformViewDeps deps, std::size_t deck);
    void set_up() override;
    void before_rendering() override;
    void tear_down() override;

  private:
    std::size_t deck_;
};

// The cue editor: slot 0 of its manager at the window's own centre time and zoom, no easing; the
// overview strip; the shared view-changed flag.
class CueEditorWaveform final : public WaveformViewBase
{
  public:
    static constexpr int kOverviewWidth = 2048;
    static constexpr int kOverviewHeight = 31;
    static constexpr float kMinZoom = 0.01f;
    static constexpr double kFallbackSeconds = 60.0;

    CueEditorWaveform(WaveformViewDeps deps, std::shared_ptr<std::atomic<bool>> redraw);
    void set_up() override;
    // The overview strip (it waits for the deck's lock), then draw_waveform.
    void before_rendering() override;
    // The waveform of the frame: takes the view-changed flag, tries the deck's lock (a busy deck keeps
    // the flag for the next frame), fills a missing duration, renders at the window's size and zoom.
    void draw_waveform();
    void tear_down() override;
    void release_gpu() override;

  private:
    void fill_missing_duration(const waveform::WaveformRenderer& renderer);

    std::shared_ptr<std::atomic<bool>> redraw_;
};

// Runs `rendering` on the window's scene graph: set-up when it is initialised (OpenGL only; any other
// graphics API shows no waveforms; should Qt not have the window's context current then, set-up runs
// before the first frame instead), the frame step before each synchronisation inside the window's
// external-commands bracket (Qt resets its GL state after), teardown when it is invalidated (the context
// still current). A hidden window keeps its scene graph, so hiding it releases the GPU objects with its
// context made current for the call, and its next frame restores them. Exceptions are logged and go no
// further. Thread-safe: no (UI thread; basic render loop).
void install_waveform_rendering(QQuickWindow& window, std::shared_ptr<WaveformRendering> rendering);

// What the program's windows draw their waveforms with.
struct WindowWaveformDeps
{
    waveform::WindowWaveformManagers managers;
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<WaveformReloads> reloads;
    std::function<WaveformStyle()> read_style;
    std::function<void()> on_main_set_up; // the main window's set-up hook
    waveform::RendererGpuFactory make_gpu;
};

// Installs the rendering callbacks on the main window, the Monitor, the six deck windows and the cue
// editor (whose redraw flag is `reloads->cue_editor`), each with
// its own manager and its own bridge. A window or manager that is missing gets none.
void install_window_waveforms(WindowSet& set, const WindowWaveformDeps& deps);

} // namespace qm::windows
