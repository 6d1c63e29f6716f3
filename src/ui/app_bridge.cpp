// AppBridge: change-only property writes, default per-deck rows and the deck windows' forwarders.
#include "ui/app_bridge.hpp"

#include <utility>

namespace qm::ui {
namespace {

template <class T> std::shared_ptr<ListModel<T>> deck_model(T value)
{
    return std::make_shared<ListModel<T>>(std::vector<T>(kDeckRows, value));
}

std::shared_ptr<CueModelsListModel> deck_cue_models()
{
    std::vector<CueRowsPtr> rows;
    for (int i = 0; i < kDeckRows; ++i) {
        rows.push_back(make_cue_rows());
    }
    return std::make_shared<CueModelsListModel>(std::move(rows));
}

// Stores and notifies only when the value differs.
template <class T, class Notify> void write(T& field, const T& value, Notify notify)
{
    if (field == value) {
        return;
    }
    field = value;
    notify();
}

} // namespace

AppBridge::AppBridge(QObject* parent)
    : QObject(parent), source_addresses_(std::make_shared<TextListModel>()),
      deck_titles_(deck_model(QString())), deck_artists_(deck_model(QString())),
      deck_albums_(deck_model(QString())), deck_setlist_offsets_(deck_model(QString())),
      deck_times_(deck_model(QStringLiteral("00:00:00:00"))), deck_beats_(deck_model(0)),
      deck_bpms_(deck_model(0.0)), deck_levels_(deck_model(0.0)), deck_progress_(deck_model(0.0)),
      deck_window_images_(deck_model(QImage())), deck_waveform_images_(deck_model(WaveformPicture())),
      deck_view_sizes_(deck_model(WaveformViewSize{})), deck_view_ranges_(deck_model(WaveformViewRange{})),
      deck_cues_(deck_cue_models()), deck_track_cues_(deck_cue_models()),
      // A missing source-address row reads as -1 (none), not 0.
      deck_source_address_index_(std::make_shared<IntListModel>(std::vector<int>{}, -1)),
      deck_source_deck_index_(std::make_shared<IntListModel>())
{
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
    const int visible_before = visible_decks();
    write(deck_count_, value, [this] { emit deck_count_changed(); });
    if (visible_decks() != visible_before) {
        emit visible_decks_changed();
    }
}

void AppBridge::set_two_decks_mode(bool value)
{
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
QM_BRIDGE_MODEL_SETTER(deck_titles, TextListModel)
QM_BRIDGE_MODEL_SETTER(deck_artists, TextListModel)
QM_BRIDGE_MODEL_SETTER(deck_albums, TextListModel)
QM_BRIDGE_MODEL_SETTER(deck_setlist_offsets, TextListModel)
QM_BRIDGE_MODEL_SETTER(deck_times, TextListModel)
QM_BRIDGE_MODEL_SETTER(deck_beats, IntListModel)
QM_BRIDGE_MODEL_SETTER(deck_bpms, FloatListModel)
QM_BRIDGE_MODEL_SETTER(deck_levels, FloatListModel)
QM_BRIDGE_MODEL_SETTER(deck_progress, FloatListModel)
QM_BRIDGE_MODEL_SETTER(deck_window_images, ImageListModel)
QM_BRIDGE_MODEL_SETTER(deck_waveform_images, PictureListModel)
QM_BRIDGE_MODEL_SETTER(deck_view_sizes, ViewSizeListModel)
QM_BRIDGE_MODEL_SETTER(deck_view_ranges, ViewRangeListModel)
QM_BRIDGE_MODEL_SETTER(deck_cues, CueModelsListModel)
QM_BRIDGE_MODEL_SETTER(deck_track_cues, CueModelsListModel)
QM_BRIDGE_MODEL_SETTER(deck_source_address_index, IntListModel)
QM_BRIDGE_MODEL_SETTER(deck_source_deck_index, IntListModel)
#undef QM_BRIDGE_MODEL_SETTER

CueRowsPtr AppBridge::deck_cues_row(int row) const
{
    const CueRowsPtr& rows = deck_cues_->value(row);
    return rows ? rows : make_cue_rows();
}

CueRowsPtr AppBridge::deck_track_cues_row(int row) const
{
    const CueRowsPtr& rows = deck_track_cues_->value(row);
    return rows ? rows : make_cue_rows();
}

void install_deck_window_forwarders(AppBridge& from, AppBridge& main_copy)
{
    AppBridgeCallbacks& c = from.callbacks;
    AppBridge* to = &main_copy;
    c.send_mediator_number.set(
        guarded(to, [](AppBridge& m, int key, double value) { m.send_mediator_number(key, value); }));
    c.deck_filter_changed.set(
        guarded(to, [](AppBridge& m, int deck, QString a) { m.deck_filter_changed(deck, a); }));
    c.choose_source_deck.set(
        guarded(to, [](AppBridge& m, int deck, int source) { m.choose_source_deck(deck, source); }));
    c.reload_deck.set(guarded(to, [](AppBridge& m, int deck) { m.reload_deck(deck); }));
    c.add_to_setlist.set(
        guarded(to, [](AppBridge& m, int deck, QString title) { m.add_to_setlist(deck, title); }));
    c.record_cue.set(guarded(to, [](AppBridge& m, int deck, QString title) { m.record_cue(deck, title); }));
    c.toggle_deck_time_mode.set(guarded(to, [](AppBridge& m, int deck) { m.toggle_deck_time_mode(deck); }));
    c.pop_out_deck.set(guarded(to, [](AppBridge& m, int deck) { m.pop_out_deck(deck); }));
    c.open_deck_in_cue_editor.set(
        guarded(to, [](AppBridge& m, int deck) { m.open_deck_in_cue_editor(deck); }));
}

} // namespace qm::ui
