// CueReactions: what the cue window shows after a fired cue and after changes of the next cue.
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qm::windows {

// The cue window's state machine. The window binds the three inputs to its bridge copy; the outputs say
// what it shows.
//
// A change of `fired_count` (a cue fired) shows the fired label: `flash_active` and `blanked` go true and
// the 1,700 ms flash (re)starts; when it ends `flash_active` goes false. A change of `next_cue_label` or of
// `next_cue_count` clears `blanked`. Writing an equal value is no change. The changes of one event-loop
// turn are reacted to together after it, the last change first: the program reports a fired cue before the
// next-cue values of the same feed update, so a fire and a next-cue change arriving together leave the
// window blank after the flash, while a next-cue change in a later turn shows the next cue again.
//
// `display_state`: 1 while the flash shows, else 2 while blanked, else 3 when fewer than two units remain
// (`next_cue_count` < 2), else 0.
//
// The values given before a QML component completes are its starting values, not changes.
// Thread-safe: no (UI thread only).
class CueReactions : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int fired_count READ fired_count WRITE set_fired_count NOTIFY fired_count_changed)
    Q_PROPERTY(
        QString next_cue_label READ next_cue_label WRITE set_next_cue_label NOTIFY next_cue_label_changed)
    Q_PROPERTY(int next_cue_count READ next_cue_count WRITE set_next_cue_count NOTIFY next_cue_count_changed)
    Q_PROPERTY(bool flash_active READ flash_active NOTIFY state_changed)
    Q_PROPERTY(bool blanked READ blanked NOTIFY state_changed)
    Q_PROPERTY(bool flash_timer_running READ flash_timer_running NOTIFY state_changed)
    Q_PROPERTY(int display_state READ display_state NOTIFY state_changed)
    // While set, a flash does not end (the window's time stands still, as a test holds it); once cleared
    // a flash that is due ends at once.
    Q_PROPERTY(bool flash_held READ flash_held WRITE set_flash_held NOTIFY flash_held_changed)

  public:
    static constexpr int kFlashMs = 1700;
    enum DisplayState
    {
        Normal = 0,
        Fired = 1,
        Blanked = 2,
        Imminent = 3
    };
    Q_ENUM(DisplayState)

    // Milliseconds of a monotonic clock.
    using TimeSource = std::function<std::int64_t()>;

    explicit CueReactions(QObject* parent = nullptr);

    int fired_count() const { return fired_count_; }
    void set_fired_count(int value);
    QString next_cue_label() const { return next_cue_label_; }
    void set_next_cue_label(const QString& value);
    int next_cue_count() const { return next_cue_count_; }
    void set_next_cue_count(int value);

    bool flash_active() const { return flash_active_; }
    bool blanked() const { return blanked_; }
    bool flash_timer_running() const { return flash_end_ms_ >= 0; }
    int display_state() const;

    // Replaces the clock the flash is timed by (tests).
    void set_time_source(TimeSource now_ms);
    bool flash_held() const { return flash_held_; }
    void set_flash_held(bool held);

    // Reacts to the changes noted since the last settle, the last change first. Runs by itself once after
    // the turn in which the first of them was made; settling earlier (tests) leaves nothing for that run.
    Q_INVOKABLE void settle();
    // The flash timer's check: ends the flash once 1,700 ms have passed since the last fire's reaction,
    // otherwise waits on for the rest. The timer calls it; calling it early changes nothing.
    Q_INVOKABLE void check_flash();

    void classBegin() override;
    void componentComplete() override;

  signals:
    void flash_held_changed();
    void fired_count_changed();
    void next_cue_label_changed();
    void next_cue_count_changed();
    void state_changed();
    // A fire's reaction started the flash (it was not showing): the fired label shows anew and its fade
    // begins. A fire while the flash shows only restarts the flash's time.
    void flash_started();

  private:
    enum class Change
    {
        fired,
        label,
        count
    };
    void note(Change change);
    void arm_timer(std::int64_t remaining_ms);

    int fired_count_ = 0;
    QString next_cue_label_;
    int next_cue_count_ = 0;

    bool flash_active_ = false;
    bool blanked_ = false;
    std::int64_t flash_end_ms_ = -1; // -1: the flash timer is not running
    bool flash_held_ = false;

    // The changes of this turn in the order they were made; a kind already noted adds nothing, since
    // reacting to its earlier change last gives the same outcome.
    std::array<Change, 3> pending_{};
    std::size_t pending_count_ = 0;
    bool settle_posted_ = false;
    bool completed_ = true;

    TimeSource now_ms_;
    QTimer timer_{this}; // a child, so that tests find it
};

} // namespace qm::windows
