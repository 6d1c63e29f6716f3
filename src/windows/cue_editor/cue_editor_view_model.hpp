// CueEditorViewModel: the cue editor's zoom and scroll arithmetic and the places of its ruler ticks, cue
// markers and playheads, which its window's QML binds to.
#pragma once

#include "ui/list_models.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>

namespace qm::windows {

// A track of `track_duration` seconds is shown `view_width` px wide at `px_per_sec`, scrolled by
// `scroll_x`: time t lies at x = px_per_sec * t - scroll_x. The content is `effective_duration` (at least
// one second) wide, so nothing divides by zero without a track. Zooming stays between the fit zoom
// (`min_px_per_sec`, the whole track in view) and kMaxPxPerSec, and every scroll goes through
// `set_scroll`, which clamps it to [0, max_scroll_x] and raises `scrolled` (the renderer redraws on it).
// A fit asked for before the view has a width waits for the first width. Values are 32-bit floats;
// the time under a pointer, the wheel's direction and the last ruler tick are worked out in double.
//
// QML: CueEditorViewModel { track_duration: root.track_duration; view_width: root.width - 24 }, then
// bind to its values and call its actions. With `watch_pinch(window)` a trackpad pinch on that window
// zooms by 1 + its delta at the hovered x (`hovering`, `hover_x`), else at the view's middle.
// Thread-safe: no (UI thread only).
class CueEditorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Inputs.
    Q_PROPERTY(
        float track_duration READ track_duration WRITE set_track_duration NOTIFY track_duration_changed)
    Q_PROPERTY(float view_width READ view_width WRITE set_view_width NOTIFY view_width_changed)
    // The marker drag that scrolls the view near an edge: -1 while no marker is dragged.
    Q_PROPERTY(int drag_cue_index READ drag_cue_index WRITE set_drag_cue_index NOTIFY drag_changed)
    Q_PROPERTY(float drag_x READ drag_x WRITE set_drag_x NOTIFY drag_changed)
    Q_PROPERTY(bool auto_scrolling READ auto_scrolling NOTIFY drag_changed)
    // Where the pointer hovers the waveform area, for a pinch.
    Q_PROPERTY(bool hovering MEMBER hovering_ NOTIFY hover_changed)
    Q_PROPERTY(float hover_x MEMBER hover_x_ NOTIFY hover_changed)
    // The view.
    Q_PROPERTY(float effective_duration READ effective_duration NOTIFY view_updated)
    Q_PROPERTY(float px_per_sec READ px_per_sec NOTIFY view_updated)
    Q_PROPERTY(float min_px_per_sec READ min_px_per_sec NOTIFY view_updated)
    Q_PROPERTY(float fit_px_per_sec READ fit_px_per_sec NOTIFY view_updated)
    Q_PROPERTY(bool fit_pending READ fit_pending NOTIFY view_updated)
    Q_PROPERTY(float scroll_x READ scroll_x NOTIFY view_updated)
    Q_PROPERTY(float content_width READ content_width NOTIFY view_updated)
    Q_PROPERTY(float max_scroll_x READ max_scroll_x NOTIFY view_updated)
    Q_PROPERTY(float center_time READ center_time NOTIFY view_updated)
    Q_PROPERTY(float zoom_ratio READ zoom_ratio NOTIFY view_updated)
    Q_PROPERTY(float zoom_anchor_time READ zoom_anchor_time NOTIFY view_updated)
    Q_PROPERTY(float press_scroll_x READ press_scroll_x NOTIFY view_updated)
    Q_PROPERTY(float overview_box_x READ overview_box_x NOTIFY view_updated)
    Q_PROPERTY(float overview_box_width READ overview_box_width NOTIFY view_updated)
    // The ruler: ticks every `ruler_step` seconds, `ruler_tick_count` of them from `ruler_first_tick`.
    Q_PROPERTY(int ruler_step_index READ ruler_step_index NOTIFY view_updated)
    Q_PROPERTY(float ruler_step READ ruler_step NOTIFY view_updated)
    Q_PROPERTY(int ruler_first_tick READ ruler_first_tick NOTIFY view_updated)
    Q_PROPERTY(int ruler_last_tick READ ruler_last_tick NOTIFY view_updated)
    Q_PROPERTY(int ruler_tick_count READ ruler_tick_count NOTIFY view_updated)
    // One row per tick, holding 0 to ruler_tick_count - 1: rows are added and removed at the end only,
    // so a ruler repeated over it keeps its rows while the view scrolls and zooms.
    Q_PROPERTY(qm::ui::RowListModel* ruler_ticks READ ruler_ticks CONSTANT)

  public:
    static constexpr float kMaxPxPerSec = 500.0F;
    static constexpr float kDefaultPxPerSec = 20.0F;
    static constexpr float kMinBoxWidth = 6.0F;     // the overview's visible-range box
    static constexpr float kEdgeMargin = 40.0F;     // auto-scroll starts this far inside an edge
    static constexpr float kEdgeStep = 12.0F;       // px per tick at the edge
    static constexpr float kMinTickSpacing = 70.0F; // px between ruler ticks
    static constexpr int kMaxTicks = 200;
    static constexpr std::array<float, 7> kRulerSteps{1, 5, 10, 30, 60, 300, 600};

    // The time a marker dragged to some time lands on: a beat of the grid or the time itself.
    using SnapHandler = std::function<double(float time, bool beat_sync)>;

    explicit CueEditorViewModel(QObject* parent = nullptr);
    ~CueEditorViewModel() override;

    float track_duration() const { return track_duration_; }
    // A change fits the view.
    void set_track_duration(float seconds);
    float view_width() const { return view_width_; }
    // A change fits again a view that showed the whole track (or waited for a width); any other keeps
    // its zoom unless the new fit zoom is higher.
    void set_view_width(float width);
    int drag_cue_index() const { return drag_cue_index_; }
    void set_drag_cue_index(int index);
    float drag_x() const { return drag_x_; }
    void set_drag_x(float x);
    // A marker is dragged within kEdgeMargin of an edge (or beyond it).
    bool auto_scrolling() const;

    float effective_duration() const;
    float px_per_sec() const { return px_per_sec_; }
    float min_px_per_sec() const;
    float fit_px_per_sec() const { return fit_px_per_sec_; }
    bool fit_pending() const { return fit_pending_; }
    float scroll_x() const { return scroll_x_; }
    float content_width() const;
    float max_scroll_x() const;
    float center_time() const;
    float zoom_ratio() const;
    float zoom_anchor_time() const { return zoom_anchor_time_; }
    float press_scroll_x() const { return press_scroll_x_; }
    float overview_box_x() const;
    float overview_box_width() const;
    int ruler_step_index() const;
    float ruler_step() const;
    int ruler_first_tick() const;
    int ruler_last_tick() const;
    int ruler_tick_count() const;
    ui::RowListModel* ruler_ticks() { return &ruler_ticks_; }

    // Scrolls to x, clamped to [0, max_scroll_x]; raises `scrolled` even when nothing moved.
    Q_INVOKABLE void set_scroll(float x);
    // Zooms by `factor` keeping the time under anchor_x (px from the area's left) there; not without a track.
    Q_INVOKABLE void zoom_at(float anchor_x, float factor);
    Q_INVOKABLE void center_on_time(float seconds);
    // The whole track in view; waits for a width when there is none yet; not without a track.
    Q_INVOKABLE void fit_to_width();
    Q_INVOKABLE float time_to_x(float seconds) const;
    // The time under a pointer at x.
    Q_INVOKABLE float x_to_time(float x) const;
    // A wheel turn at x: a mostly vertical one zooms by 1.1 per 60 units (up zooms in), any other pans.
    Q_INVOKABLE void wheel(float x, double dx, double dy);
    // Drag to pan: a press at x, then every move to x.
    Q_INVOKABLE void begin_pan(float press_x);
    Q_INVOKABLE void pan_to(float x);
    // The overview strip pressed or dragged at x: the time there comes to the view's middle.
    Q_INVOKABLE void overview_seek(float x);
    // A trackpad pinch by `delta`: zooms by 1 + delta at the hovered x, else at the view's middle.
    Q_INVOKABLE void pinch(double delta);
    // Pinches on `window` (a QWindow) reach `pinch`; a later call moves the watch to another window.
    Q_INVOKABLE void watch_pinch(QObject* window);

    // The live drag step, in two halves around the snap: the time under x, then a snapped time kept
    // inside [0, effective_duration].
    Q_INVOKABLE float drag_time_at(float x) const;
    Q_INVOKABLE float clamp_cue_time(double seconds) const;
    // Both halves with `snap` between them; 0 before the clamp when there is no handler.
    float drag_step(float x, bool beat_sync, const SnapHandler& snap) const;

    // The auto-scroll of one tick: px to scroll by (0 away from the edges), and that scroll applied.
    Q_INVOKABLE float auto_scroll_step() const;
    Q_INVOKABLE void auto_scroll_tick();

    // Placing things over the view. These take the view's values as arguments, so that a QML binding
    // that passes them follows every change of zoom, scroll, duration and width.
    // The x of a time in the waveform area (as time_to_x).
    Q_INVOKABLE float time_to_x_at(float seconds, float px_per_sec, float scroll_x) const;
    // The waveform playhead's left edge: its 2 px line centred on the time, never left of the area.
    Q_INVOKABLE float playhead_x(float seconds, float px_per_sec, float scroll_x) const;
    // The x of a time on the overview strip, which shows `duration` seconds `width` px wide.
    Q_INVOKABLE float overview_x(float seconds, float duration, float width) const;
    // The overview playhead's left edge, kept inside the strip with its 2 px.
    Q_INVOKABLE float overview_playhead_x(float seconds, float duration, float width) const;
    // The time of ruler row `tick` when the rows start at tick `first`, `step` seconds apart.
    Q_INVOKABLE double tick_time(int first, int tick, float step) const;
    // A ruler label: whole minutes, a colon and two-digit seconds (3725 s is "62:05"); no hours.
    Q_INVOKABLE QString time_label(double seconds) const;

  signals:
    void track_duration_changed();
    void view_width_changed();
    void drag_changed();
    void hover_changed();
    void view_updated();
    // Every set_scroll, moved or not.
    void scrolled();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sync_ruler_ticks();

    float track_duration_ = 0.0F;
    float view_width_ = 0.0F;
    float px_per_sec_ = kDefaultPxPerSec;
    float fit_px_per_sec_ = 0.0F;
    bool fit_pending_ = false;
    float scroll_x_ = 0.0F;
    float zoom_anchor_time_ = 0.0F;
    float press_scroll_x_ = 0.0F;
    float press_x_ = 0.0F;
    int drag_cue_index_ = -1;
    float drag_x_ = 0.0F;
    bool hovering_ = false;
    float hover_x_ = 0.0F;
    QPointer<QObject> pinch_window_;
    ui::IntListModel ruler_ticks_;
};

} // namespace qm::windows
