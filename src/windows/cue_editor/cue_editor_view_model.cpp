// CueEditorViewModel: the cue editor's zoom and scroll arithmetic and the places of its ruler ticks, cue
// markers and playheads, which its window's QML binds to.
#include "windows/cue_editor/cue_editor_view_model.hpp"

#include <QEvent>
#include <QNativeGestureEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qm::windows {

namespace {

// A whole number as an int, saturating; not a number gives 0.
int saturating_int(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Int's limits are exact in double, so the last cast only sees values it can hold; casting an
    // out-of-range double is undefined. Infinities saturate here too.
    if (value >= double(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= double(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

CueEditorViewModel::CueEditorViewModel(QObject* parent) : QObject(parent)
{
    // Connected before any binding can be, so the tick rows are already up to date when a later
    // slot of the same signal reads them. The direct call below supplies the rows for the default
    // zoom, before any signal.
    connect(this, &CueEditorViewModel::view_updated, this, &CueEditorViewModel::sync_ruler_ticks);
    sync_ruler_ticks();
}

CueEditorViewModel::~CueEditorViewModel()
{
    // The QPointer goes null by itself when the window is destroyed first, so a dead window is
    // skipped.
    if (pinch_window_) {
        pinch_window_->removeEventFilter(this);
    }
}

void CueEditorViewModel::set_track_duration(float seconds)
{
    if (seconds == track_duration_) {
        return;
    }
    track_duration_ = seconds;
    emit track_duration_changed();
    // Needed besides the fit: for a duration of 0 `fit_to_width` returns without a signal, yet the
    // values derived from the duration have changed.
    emit view_updated();
    fit_to_width();
}

void CueEditorViewModel::set_view_width(float width)
{
    if (width == view_width_) {
        return;
    }
    view_width_ = width;
    emit view_width_changed();
    // `fit_px_per_sec_` still holds the fit for the previous width, so this asks whether the whole
    // track was in view. A 200 s track at 1000 px fits at 5 px/s: at 1200 px a view at 5 refits to
    // 6, while one at 8 stays at 8.
    if (fit_pending_ || !(track_duration_ > 0.0F) || fit_px_per_sec_ + 0.0001F >= px_per_sec_) {
        fit_to_width();
    } else {
        const float fit = min_px_per_sec();
        if (!std::isnan(fit)) {
            px_per_sec_ = std::max(px_per_sec_, fit);
        }
        // Scrolls to the same place to apply the new limit: 200 s at 8 px/s is 1600 px, so
        // widening from 1000 to 1200 px lowers the limit from 600 to 400.
        set_scroll(scroll_x_);
    }
    // Stored even when the zoom was kept, because the next width change is judged against it; it
    // must stay after the test above.
    fit_px_per_sec_ = min_px_per_sec();
    emit view_updated();
}

void CueEditorViewModel::set_drag_cue_index(int index)
{
    if (index == drag_cue_index_) {
        return;
    }
    drag_cue_index_ = index;
    emit drag_changed();
}

void CueEditorViewModel::set_drag_x(float x)
{
    if (x == drag_x_) {
        return;
    }
    drag_x_ = x;
    emit drag_changed();
}

bool CueEditorViewModel::auto_scrolling() const
{
    return drag_cue_index_ >= 0 && (drag_x_ < kEdgeMargin || drag_x_ > view_width_ - kEdgeMargin);
}

float CueEditorViewModel::effective_duration() const
{
    return std::max(track_duration_, 1.0F);
}

float CueEditorViewModel::min_px_per_sec() const
{
    return view_width_ / effective_duration();
}

float CueEditorViewModel::content_width() const
{
    return effective_duration() * px_per_sec_;
}

float CueEditorViewModel::max_scroll_x() const
{
    return std::max(content_width() - view_width_, 0.0F);
}

float CueEditorViewModel::center_time() const
{
    return (scroll_x_ + view_width_ * 0.5F) / px_per_sec_;
}

float CueEditorViewModel::zoom_ratio() const
{
    if (!(track_duration_ > 0.0F)) {
        return 1.0F;
    }
    return px_per_sec_ * track_duration_ / std::max(view_width_, 1.0F);
}

float CueEditorViewModel::overview_box_x() const
{
    return view_width_ * scroll_x_ / content_width();
}

float CueEditorViewModel::overview_box_width() const
{
    // The view's share of the content, scaled to the strip: 1000 px of 2000 gives a 500 px box.
    // The minimum keeps the box visible at high zoom.
    return std::max(view_width_ * view_width_ / content_width(), kMinBoxWidth);
}

int CueEditorViewModel::ruler_step_index() const
{
    // Picks the smallest step whose ticks are far enough apart: at 20 px/s, 1 s is 20 px and 5 s
    // is 100 px, so index 1. The last step is taken untested, so far zoomed out its ticks may be
    // closer.
    for (int i = 0; i < 6; ++i) {
        if (kRulerSteps[std::size_t(i)] * px_per_sec_ >= kMinTickSpacing) {
            return i;
        }
    }
    return 6;
}

float CueEditorViewModel::ruler_step() const
{
    const int index = ruler_step_index();
    return index >= 0 && index < int(kRulerSteps.size()) ? kRulerSteps[std::size_t(index)] : 0.0F;
}

int CueEditorViewModel::ruler_first_tick() const
{
    // Rounds down to the tick at or before the left edge: scroll 230 at 20 px/s is 11.5 s, which
    // with a 5 s step gives tick 2 (10 s).
    return std::max(saturating_int(std::floor(scroll_x_ / px_per_sec_ / ruler_step())), 0);
}

int CueEditorViewModel::ruler_last_tick() const
{
    const double step = ruler_step();
    // Rounds up past the right edge, then stops at the track's last tick: a 1000 px view scrolled
    // to 230 at 20 px/s ends at 61.5 s, so tick 13, but a 62 s track allows only 12.
    const double in_view =
        std::ceil(((double(scroll_x_) + double(view_width_)) / double(px_per_sec_)) / step);
    const double in_track = std::floor(double(effective_duration()) / step);
    return std::min(saturating_int(in_view), saturating_int(in_track));
}

int CueEditorViewModel::ruler_tick_count() const
{
    // Counted in 64 bits because a last tick saturated at int's maximum would overflow on the + 1.
    const std::int64_t count = std::int64_t(ruler_last_tick()) - ruler_first_tick() + 1;
    return int(std::clamp<std::int64_t>(count, 0, kMaxTicks));
}

void CueEditorViewModel::sync_ruler_ticks()
{
    const int count = ruler_tick_count();
    if (count == ruler_ticks_.size()) {
        return;
    }
    std::vector<int> rows(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        rows[std::size_t(i)] = i;
    }
    // Rows 0 to n - 1 against 0 to m - 1: the difference is at the end.
    ruler_ticks_.replace_rows(std::move(rows));
}

void CueEditorViewModel::set_scroll(float x)
{
    // The limit comes from the current zoom, so a caller changing the zoom must store it first;
    // the signals below then announce both changes.
    const float limit = max_scroll_x();
    scroll_x_ = std::max(std::isnan(limit) ? x : std::min(x, limit), 0.0F);
    emit view_updated();
    emit scrolled();
}

void CueEditorViewModel::zoom_at(float anchor_x, float factor)
{
    if (!(track_duration_ > 0.0F)) {
        return;
    }
    // Must be read before the zoom changes. At 10 px/s, scroll 600 and anchor 400 give 100 s;
    // doubling the zoom then scrolls to 20 * 100 - 400 = 1600.
    zoom_anchor_time_ = float((double(scroll_x_) + double(anchor_x)) / double(px_per_sec_));
    // The fit zoom is applied last and so wins over the maximum: a 1 s track in 1000 px stays at
    // 1000 px/s.
    px_per_sec_ = std::max(min_px_per_sec(), std::min(factor * px_per_sec_, kMaxPxPerSec));
    set_scroll(px_per_sec_ * zoom_anchor_time_ - anchor_x);
}

void CueEditorViewModel::center_on_time(float seconds)
{
    set_scroll(px_per_sec_ * seconds - view_width_ * 0.5F);
}

void CueEditorViewModel::fit_to_width()
{
    if (!(track_duration_ > 0.0F)) {
        // Written as a negation so that a NaN duration is turned away as well.
        return;
    }
    if (!(view_width_ > 0.0F)) {
        fit_pending_ = true;
        emit view_updated();
        return;
    }
    fit_pending_ = false;
    px_per_sec_ = view_width_ / effective_duration();
    fit_px_per_sec_ = px_per_sec_;
    set_scroll(0.0F);
}

float CueEditorViewModel::time_to_x(float seconds) const
{
    return time_to_x_at(seconds, px_per_sec_, scroll_x_);
}

float CueEditorViewModel::x_to_time(float x) const
{
    return (x + scroll_x_) / px_per_sec_;
}

void CueEditorViewModel::wheel(float x, double dx, double dy)
{
    // A tie zooms. A `dy` of 120 gives a factor of 1.21, and -60 about 0.91.
    if (std::abs(dy) >= std::abs(dx)) {
        zoom_at(x, float(std::pow(1.1, dy / 60.0)));
    } else {
        set_scroll(float(double(scroll_x_) - dx));
    }
}

void CueEditorViewModel::begin_pan(float press_x)
{
    press_scroll_x_ = scroll_x_;
    press_x_ = press_x;
    emit view_updated();
}

void CueEditorViewModel::pan_to(float x)
{
    // Measured from the press, not from the previous move, so a pointer that overshot the scroll
    // limit finds the same content under it on its way back.
    set_scroll(press_scroll_x_ + press_x_ - x);
}

void CueEditorViewModel::overview_seek(float x)
{
    center_on_time(effective_duration() * x / view_width_);
}

void CueEditorViewModel::pinch(double delta)
{
    zoom_at(hovering_ ? hover_x_ : view_width_ * 0.5F, float(1.0 + delta));
}

void CueEditorViewModel::watch_pinch(QObject* window)
{
    if (pinch_window_ == window) {
        return;
    }
    if (pinch_window_) {
        pinch_window_->removeEventFilter(this);
    }
    // Null ends the watch.
    pinch_window_ = window;
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

bool CueEditorViewModel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pinch_window_ && event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            pinch(gesture->value());
            // Consumes the pinch; other events go on to the base class.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

float CueEditorViewModel::drag_time_at(float x) const
{
    return float((double(x) + double(scroll_x_)) / double(px_per_sec_));
}

float CueEditorViewModel::clamp_cue_time(double seconds) const
{
    const auto upper = double(effective_duration());
    double time = std::isnan(upper) ? seconds : std::min(seconds, upper);
    time = std::max(time, 0.0);
    return float(time);
}

float CueEditorViewModel::drag_step(float x, bool beat_sync, const SnapHandler& snap) const
{
    const float time = drag_time_at(x);
    // The clamp follows the snap because a beat may lie past the end: 200.2 s on a 200 s track
    // becomes 200. The handler itself can get a time outside the track.
    return clamp_cue_time(snap ? snap(time, beat_sync) : 0.0);
}

float CueEditorViewModel::auto_scroll_step() const
{
    if (drag_x_ < kEdgeMargin) {
        // Speed grows with depth into the margin and has no cap beyond the edge: x = 10 gives -9
        // px, x = -20 gives -18.
        return -kEdgeStep * (kEdgeMargin - drag_x_) / kEdgeMargin;
    }
    if (drag_x_ > view_width_ - kEdgeMargin) {
        return kEdgeStep * (drag_x_ - (view_width_ - kEdgeMargin)) / kEdgeMargin;
    }
    return 0.0F;
}

void CueEditorViewModel::auto_scroll_tick()
{
    // Does not check that a marker is being dragged, and a `drag_x_` of 0 scrolls by -12, so tick
    // only while `auto_scrolling` holds.
    set_scroll(scroll_x_ + auto_scroll_step());
}

float CueEditorViewModel::time_to_x_at(float seconds, float px_per_sec, float scroll_x) const
{
    return px_per_sec * seconds - scroll_x;
}

float CueEditorViewModel::playhead_x(float seconds, float px_per_sec, float scroll_x) const
{
    return std::max(time_to_x_at(seconds, px_per_sec, scroll_x) - 1.0F, 0.0F);
}

float CueEditorViewModel::overview_x(float seconds, float duration, float width) const
{
    return seconds / duration * width;
}

float CueEditorViewModel::overview_playhead_x(float seconds, float duration, float width) const
{
    const float x = overview_x(seconds, duration, width);
    // Leaves room for the line's 2 px: on a 1000 px strip the track's end is drawn at 998.
    const float right = width - 2.0F;
    return std::max(std::isnan(right) ? x : std::min(x, right), 0.0F);
}

double CueEditorViewModel::tick_time(int first, int tick, float step) const
{
    return (double(first) + double(tick)) * double(step);
}

QString CueEditorViewModel::time_label(double seconds) const
{
    const double minutes = std::floor(seconds / 60.0);
    // `fmod` keeps the sign, hence the correction: -5 s has minute -1 and rest 55, giving "-1:55".
    // Fractions are dropped, so 65.9 s is "1:05".
    double rest = std::fmod(std::floor(seconds), 60.0);
    if (rest < 0.0) {
        rest += 60.0;
    }
    const int whole = saturating_int(rest);
    return QString::number(minutes, 'f', 0) + QLatin1Char(':') +
           (whole < 10 ? QStringLiteral("0") : QString()) + QString::number(whole);
}

} // namespace qm::windows
