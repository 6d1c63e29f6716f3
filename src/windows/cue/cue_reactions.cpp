// CueReactions: the cue window's reactions, settled once per event-loop turn, and its flash timer.
#include "windows/cue/cue_reactions.hpp"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace qm::windows {

// Notes changes of the fired count and the next cue, then settles them together from one queued
// call into the flash and blanked flags that display_state reads. The flash is timed by an end
// time on a replaceable clock; the timer only prompts check_flash, which waits on if it came
// early. The flash's end leaves the blanked flag alone, so the window stays blank until a next-cue
// change is settled.
CueReactions::CueReactions(QObject* parent)
    : QObject(parent), now_ms_([] {
          return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
      })
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CueReactions::check_flash);
}

void CueReactions::set_fired_count(int value)
{
    if (value == fired_count_) {
        return;
    }
    fired_count_ = value;
    emit fired_count_changed();
    note(Change::fired);
}

void CueReactions::set_next_cue_label(const QString& value)
{
    if (value == next_cue_label_) {
        return;
    }
    next_cue_label_ = value;
    emit next_cue_label_changed();
    note(Change::label);
}

void CueReactions::set_next_cue_count(int value)
{
    if (value == next_cue_count_) {
        return;
    }
    next_cue_count_ = value;
    emit next_cue_count_changed();
    emit state_changed(); // the imminent state reads the count at once
    note(Change::count);
}

int CueReactions::display_state() const
{
    if (flash_active_) {
        return Fired;
    }
    if (blanked_) {
        return Blanked;
    }
    return next_cue_count_ < 2 ? Imminent : Normal;
}

void CueReactions::set_time_source(TimeSource now_ms)
{
    now_ms_ = std::move(now_ms);
}

void CueReactions::note(Change change)
{
    // Values bound while QML builds the object are starting values; an object made in C++ counts
    // as complete from the start.
    if (!completed_) {
        return;
    }
    const auto end = pending_.begin() + std::ptrdiff_t(pending_count_);
    // One entry per kind keeps the count within the array's three places.
    if (std::find(pending_.begin(), end, change) == end) {
        pending_[pending_count_++] = change;
    }
    if (!settle_posted_) {
        settle_posted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, so a change made by a handler during the settle posts a run of
                // its own.
                settle_posted_ = false;
                settle();
            },
            Qt::QueuedConnection);
    }
}

void CueReactions::settle()
{
    if (pending_count_ == 0) {
        return;
    }
    const bool was_active = flash_active_;
    const bool was_blanked = blanked_;
    const bool was_running = flash_timer_running();
    bool fired = false;
    // Fire then label leaves blanked true, since the fire is handled last; label then fire leaves
    // it false, with the flash still running.
    for (std::size_t i = pending_count_; i-- > 0;) {
        if (pending_[i] == Change::fired) {
            flash_active_ = true;
            blanked_ = true;
            fired = true;
        } else {
            blanked_ = false;
        }
    }
    pending_count_ = 0;
    if (fired) {
        flash_end_ms_ = now_ms_() + kFlashMs;
        arm_timer(kFlashMs);
    }
    if (was_active != flash_active_ || was_blanked != blanked_ || was_running != flash_timer_running()) {
        emit state_changed();
    }
    // Only the change into the fired display starts the label's fade; a fire while it shows restarts
    // the 1,700 ms, and the label fades on from where it stands.
    if (fired && !was_active) {
        emit flash_started();
    }
}

void CueReactions::check_flash()
{
    if (flash_end_ms_ < 0) {
        return;
    }
    const std::int64_t remaining = flash_end_ms_ - now_ms_();
    if (remaining > 0) {
        // With 1,200 ms gone, 500 ms remain and the timer is set for those.
        arm_timer(remaining);
        return;
    }
    // No timer is armed again here, so set_flash_held(false) has to check once more to end the
    // flash.
    if (flash_held_) {
        return; // ends once released
    }
    timer_.stop();
    flash_end_ms_ = -1;
    flash_active_ = false;
    emit state_changed();
}

void CueReactions::set_flash_held(bool held)
{
    if (held == flash_held_) {
        return;
    }
    flash_held_ = held;
    emit flash_held_changed();
    if (!held) {
        check_flash();
    }
}

void CueReactions::arm_timer(std::int64_t remaining_ms)
{
    // At least 1 ms and at most the whole flash, which also keeps the cast to int in range.
    timer_.start(int(std::clamp<std::int64_t>(remaining_ms, 1, kFlashMs)));
}

void CueReactions::classBegin()
{
    completed_ = false;
}

void CueReactions::componentComplete()
{
    completed_ = true;
}

} // namespace qm::windows
