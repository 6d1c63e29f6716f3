// AppBridge: change-only property writes, default per-deck rows and the deck windows' source choices.
#include "ui/app_bridge.hpp"

#include <utility>

namespace qm::ui {
namespace {

// Stores and notifies only when the value differs.
template <class T, class Notify> void write(T& field, const T& value, Notify notify)
{
    // The comparison also ends write-backs: a change handler that sets the same value again
    // returns here without a second signal. The field is stored before the notify, so a handler
    // that reads the property already sees the new value.
    if (field == value) {
        return;
    }
    field = value;
    notify();
}

} // namespace

// The source model is created empty here, so the getter has a model to return before start-up
// supplies one. The deck objects take this bridge as parent and are destroyed with it, which is
// why the destructor has nothing to delete.
AppBridge::AppBridge(QObject* parent)
    : QObject(parent), source_addresses_(std::make_shared<TextListModel>()),
      // A missing deck's time reads as "", not as the initial "00:00:00:00".
      empty_deck_(new DeckValues(QString(), this))
{
    for (auto& deck : decks_) {
        deck = new DeckValues(QStringLiteral("00:00:00:00"), this);
    }
}

AppBridge::~AppBridge() = default;

void AppBridge::set_live_deck(int value)
{
    write(live_deck_, value, [this] { emit live_deck_changed(); });
}
void AppBridge::set_on_air_flag(bool value)
{
    write(on_air_, value, [this] { emit on_air_changed(); });
}
void AppBridge::set_timecode_text(const QString& value)
{
    write(timecode_text_, value, [this] { emit timecode_text_changed(); });
}

void AppBridge::set_deck_count(int value)
{
    // The visible count is derived from two fields, so it is read before the write and compared
    // after it. With two-deck mode on, going from 4 to 6 decks emits deck_count_changed alone,
    // because 2 stay visible; with it off, both signals go out.
    const int visible_before = visible_decks();
    write(deck_count_, value, [this] { emit deck_count_changed(); });
    if (visible_decks() != visible_before) {
        emit visible_decks_changed();
    }
}

void AppBridge::set_two_decks_mode(bool value)
{
    // Switching the mode while deck_count_ is 2 leaves the visible count at 2, so
    // visible_decks_changed stays silent; with 4 decks it goes from 4 to 2 and is emitted.
    const int visible_before = visible_decks();
    write(two_decks_mode_, value, [this] { emit two_decks_mode_changed(); });
    if (visible_decks() != visible_before) {
        emit visible_decks_changed();
    }
}

void AppBridge::set_waveform_cues(bool value)
{
    write(waveform_cues_, value, [this] { emit waveform_cues_changed(); });
}
void AppBridge::set_mixer_source_index(int value)
{
    write(mixer_source_index_, value, [this] { emit mixer_source_index_changed(); });
}
void AppBridge::set_mixer_deck(int value)
{
    write(mixer_deck_, value, [this] { emit mixer_deck_changed_value(); });
}
void AppBridge::set_project_name(const QString& value)
{
    write(project_name_, value, [this] { emit project_name_changed_value(); });
}
void AppBridge::set_current_month(int value)
{
    write(current_month_, value, [this] { emit current_month_changed(); });
}
void AppBridge::set_cue_window_text(const QString& value)
{
    write(cue_window_text_, value, [this] { emit cue_window_text_changed(); });
}
void AppBridge::set_cue_window_value(int value)
{
    write(cue_window_value_, value, [this] { emit cue_window_value_changed(); });
}
void AppBridge::set_cue_window_in_beats(bool value)
{
    write(cue_window_in_beats_, value, [this] { emit cue_window_in_beats_changed(); });
}
void AppBridge::set_cue_window_event_text(const QString& value)
{
    write(cue_window_event_text_, value, [this] { emit cue_window_event_text_changed(); });
}
void AppBridge::set_cue_window_event_count(int value)
{
    write(cue_window_event_count_, value, [this] { emit cue_window_event_count_changed(); });
}

// A null model is ignored, so the held pointer stays usable without a check. The assignment drops
// this bridge's share of the old model before the signal goes out, so an old model with no other
// owner is already gone when handlers run.
#define QM_BRIDGE_MODEL_SETTER(name, Type)                                                                   \
    void AppBridge::set_##name(std::shared_ptr<Type> model)                                                  \
    {                                                                                                        \
        if (!model || model == name##_) {                                                                    \
            return;                                                                                          \
        }                                                                                                    \
        name##_ = std::move(model);                                                                          \
        emit name##_changed();                                                                               \
    }
QM_BRIDGE_MODEL_SETTER(source_addresses, TextListModel)
#undef QM_BRIDGE_MODEL_SETTER

DeckValues* AppBridge::deck(int row) const
{
    // The range test runs on the signed row, before the cast, because -1 cast to size_t would
    // become a huge index.
    return row >= 0 && row < kDeckRows ? decks_[std::size_t(row)] : nullptr;
}

const DeckValues& AppBridge::deck_or_empty(int row) const
{
    const DeckValues* found = deck(row);
    return found != nullptr ? *found : *empty_deck_;
}

QQmlListProperty<DeckValues> AppBridge::decks_list()
{
    // With a count and an element function alone, QML can read the list but not append to it or
    // clear it. The lambdas capture nothing, since the list takes plain function pointers; the
    // bridge is reached through the list's object pointer.
    return QQmlListProperty<DeckValues>(
        this, nullptr, [](QQmlListProperty<DeckValues>*) -> qsizetype { return kDeckRows; },
        [](QQmlListProperty<DeckValues>* list, qsizetype row) -> DeckValues* {
            return static_cast<AppBridge*>(list->object)->deck(int(row));
        });
}

CueRowsPtr AppBridge::deck_cues_row(int row) const
{
    const DeckValues* found = deck(row);
    // A missing row gets a fresh model per call, so rows put into one such result never show up in
    // another.
    return found != nullptr ? found->cues() : make_cue_rows();
}

CueRowsPtr AppBridge::deck_track_cues_row(int row) const
{
    const DeckValues* found = deck(row);
    return found != nullptr ? found->track_cues() : make_cue_rows();
}

void follow_deck_sources(AppBridge& deck_window_copy, const AppBridge& main_copy)
{
    // The loop stays within the rows both copies have, so neither deck pointer can be null here.
    for (int row = 0; row < kDeckRows; ++row) {
        DeckValues* to = deck_window_copy.deck(row);
        const DeckValues* from = main_copy.deck(row);
        const auto copy_address = [to, from] { to->set_source_address_index(from->source_address_index()); };
        const auto copy_deck = [to, from] { to->set_source_deck_index(from->source_deck_index()); };
        copy_address();
        copy_deck();
        // The connections run one way, from the main copy to the deck window. The receiving deck
        // is the context object, so Qt drops the link when either deck is destroyed and the
        // captured pointers are not used afterwards. Calling this twice for the same pair would
        // connect twice, as lambdas cannot be matched as duplicates.
        QObject::connect(from, &DeckValues::source_address_index_changed, to, copy_address);
        QObject::connect(from, &DeckValues::source_deck_index_changed, to, copy_deck);
    }
}

} // namespace qm::ui
