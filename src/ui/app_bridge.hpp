// AppBridge: one window's copy of the program's bridge global (shared state and callbacks).
#pragma once

#include "ui/callback_slot.hpp"
#include "ui/deck_values.hpp"
#include "ui/list_models.hpp"

#include <QQmlListProperty>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

namespace qm::ui {

inline constexpr int kDeckRows = 6;

// The callbacks through which a window's bridge copy asks the program to act (a window module's backend
// object takes its own window's actions); deck numbers are 1-6.
struct AppBridgeCallbacks
{
    CallbackSlot<void(int, double)> send_mediator_number;
};

// Every write is change-only: an equal value stores nothing and emits nothing. Each copy holds six
// deck objects (row = deck - 1), made with the copy and never replaced; `source_addresses` starts
// empty until start-up fills it. Copies are independent: writing one window's copy changes no other
// window, except through what start-up links: shared cue and source models, followed source choices.
// Thread-safe: no (UI thread only).
class AppBridge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per window")
    Q_PROPERTY(int live_deck READ live_deck WRITE set_live_deck NOTIFY live_deck_changed)
    Q_PROPERTY(bool on_air READ on_air WRITE set_on_air_flag NOTIFY on_air_changed)
    Q_PROPERTY(QString timecode_text READ timecode_text WRITE set_timecode_text NOTIFY timecode_text_changed)
    Q_PROPERTY(int deck_count READ deck_count WRITE set_deck_count NOTIFY deck_count_changed)
    Q_PROPERTY(bool two_decks_mode READ two_decks_mode WRITE set_two_decks_mode NOTIFY two_decks_mode_changed)
    Q_PROPERTY(int visible_decks READ visible_decks NOTIFY visible_decks_changed)
    Q_PROPERTY(bool waveform_cues READ waveform_cues WRITE set_waveform_cues NOTIFY waveform_cues_changed)
    Q_PROPERTY(int mixer_source_index READ mixer_source_index WRITE set_mixer_source_index NOTIFY
                   mixer_source_index_changed)
    Q_PROPERTY(int mixer_deck READ mixer_deck WRITE set_mixer_deck NOTIFY mixer_deck_changed_value)
    Q_PROPERTY(
        QString project_name READ project_name WRITE set_project_name NOTIFY project_name_changed_value)
    Q_PROPERTY(int current_month READ current_month WRITE set_current_month NOTIFY current_month_changed)
    Q_PROPERTY(
        QString cue_window_text READ cue_window_text WRITE set_cue_window_text NOTIFY cue_window_text_changed)
    Q_PROPERTY(
        int cue_window_value READ cue_window_value WRITE set_cue_window_value NOTIFY cue_window_value_changed)
    Q_PROPERTY(bool cue_window_in_beats READ cue_window_in_beats WRITE set_cue_window_in_beats NOTIFY
                   cue_window_in_beats_changed)
    Q_PROPERTY(QString cue_window_event_text READ cue_window_event_text WRITE set_cue_window_event_text NOTIFY
                   cue_window_event_text_changed)
    Q_PROPERTY(int cue_window_event_count READ cue_window_event_count WRITE set_cue_window_event_count NOTIFY
                   cue_window_event_count_changed)

    Q_PROPERTY(
        qm::ui::RowListModel* source_addresses READ source_addresses_object NOTIFY source_addresses_changed)
    Q_PROPERTY(QQmlListProperty<qm::ui::DeckValues> decks READ decks_list CONSTANT)

  public:
    explicit AppBridge(QObject* parent = nullptr);
    ~AppBridge() override;

    AppBridgeCallbacks callbacks;

    // Scalars.
    int live_deck() const { return live_deck_; }
    void set_live_deck(int value);
    bool on_air() const { return on_air_; }
    void set_on_air_flag(bool value);
    QString timecode_text() const { return timecode_text_; }
    void set_timecode_text(const QString& value);
    int deck_count() const { return deck_count_; }
    void set_deck_count(int value);
    bool two_decks_mode() const { return two_decks_mode_; }
    void set_two_decks_mode(bool value);
    int visible_decks() const { return two_decks_mode_ ? 2 : deck_count_; }
    bool waveform_cues() const { return waveform_cues_; }
    void set_waveform_cues(bool value);
    int mixer_source_index() const { return mixer_source_index_; }
    void set_mixer_source_index(int value);
    int mixer_deck() const { return mixer_deck_; }
    void set_mixer_deck(int value);
    QString project_name() const { return project_name_; }
    void set_project_name(const QString& value);
    int current_month() const { return current_month_; }
    void set_current_month(int value);
    QString cue_window_text() const { return cue_window_text_; }
    void set_cue_window_text(const QString& value);
    int cue_window_value() const { return cue_window_value_; }
    void set_cue_window_value(int value);
    bool cue_window_in_beats() const { return cue_window_in_beats_; }
    void set_cue_window_in_beats(bool value);
    QString cue_window_event_text() const { return cue_window_event_text_; }
    void set_cue_window_event_text(const QString& value);
    int cue_window_event_count() const { return cue_window_event_count_; }
    void set_cue_window_event_count(int value);

    // Models: typed access for the program, replacement (a no-op for the model already held).
#define QM_BRIDGE_MODEL(name, Type)                                                                          \
    const std::shared_ptr<Type>& name() const                                                                \
    {                                                                                                        \
        return name##_;                                                                                      \
    }                                                                                                        \
    void set_##name(std::shared_ptr<Type> model);                                                            \
    RowListModel* name##_object() const                                                                      \
    {                                                                                                        \
        return name##_.get();                                                                                \
    }
    QM_BRIDGE_MODEL(source_addresses, TextListModel)
#undef QM_BRIDGE_MODEL

    // The viewer deck of row 0-5, or nullptr for another row (callers then write nothing).
    Q_INVOKABLE qm::ui::DeckValues* deck(int row) const;
    // The deck of that row, or a stand-in holding every value's empty value for a missing row.
    const DeckValues& deck_or_empty(int row) const;
    QQmlListProperty<DeckValues> decks_list();

    // The deck's cue model, or a new empty one when the row does not exist.
    CueRowsPtr deck_cues_row(int row) const;
    CueRowsPtr deck_track_cues_row(int row) const;

    // Raising a callback from QML (or from program code): runs the installed handler, if any.
    Q_INVOKABLE void send_mediator_number(int key, double value)
    {
        callbacks.send_mediator_number.raise(key, value);
    }

  signals:
    void live_deck_changed();
    void on_air_changed();
    void timecode_text_changed();
    void deck_count_changed();
    void two_decks_mode_changed();
    void visible_decks_changed();
    void waveform_cues_changed();
    void mixer_source_index_changed();
    void mixer_deck_changed_value();
    void project_name_changed_value();
    void current_month_changed();
    void cue_window_text_changed();
    void cue_window_value_changed();
    void cue_window_in_beats_changed();
    void cue_window_event_text_changed();
    void cue_window_event_count_changed();

    void source_addresses_changed();

  private:
    int live_deck_ = 0;
    bool on_air_ = false;
    QString timecode_text_ = QStringLiteral("00:00:00:00");
    int deck_count_ = 4;
    bool two_decks_mode_ = false;
    bool waveform_cues_ = true;
    int mixer_source_index_ = -1;
    int mixer_deck_ = -1;
    QString project_name_;
    int current_month_ = 0;
    QString cue_window_text_;
    int cue_window_value_ = 0;
    bool cue_window_in_beats_ = false;
    QString cue_window_event_text_;
    int cue_window_event_count_ = 0;

    std::shared_ptr<TextListModel> source_addresses_;
    std::array<DeckValues*, kDeckRows> decks_{};
    DeckValues* empty_deck_ = nullptr;
};

// Makes a deck window's copy show the main copy's source choices (`source_address_index`,
// `source_deck_index`) of every deck: now and after every change there. Ends with either copy.
void follow_deck_sources(AppBridge& deck_window_copy, const AppBridge& main_copy);

} // namespace qm::ui
