// BridgeRecorder: recording handlers for every AppBridge callback.
#include "ui/bridge_recorder.hpp"

namespace qm::ui {

BridgeRecorder::BridgeRecorder(AppBridge& bridge, QObject* parent) : QObject(parent)
{
    AppBridgeCallbacks& c = bridge.callbacks;
    record(c.send_mediator_number, "send_mediator_number");
    record(c.set_on_air, "set_on_air");
    record(c.record_cue, "record_cue");
    record(c.add_to_setlist, "add_to_setlist");
    record(c.deck_filter_changed, "deck_filter_changed");
    record(c.choose_source_deck, "choose_source_deck");
    record(c.reload_deck, "reload_deck");
    record(c.zoom_deck, "zoom_deck");
    record(c.scroll_zoom_deck, "scroll_zoom_deck");
    record(c.toggle_deck_time_mode, "toggle_deck_time_mode");
    record(c.pop_out_deck, "pop_out_deck");
    record(c.open_deck_in_cue_editor, "open_deck_in_cue_editor");
    record(c.mixer_filter_changed, "mixer_filter_changed");
    record(c.mixer_deck_changed, "mixer_deck_changed");
    record(c.project_name_changed, "project_name_changed");
    record(c.open_track_in_cue_editor, "open_track_in_cue_editor");
    record(c.setlist_entry_selected, "setlist_entry_selected");
    record(c.setlist_entry_edited, "setlist_entry_edited");
    record(c.setlist_entry_time_edited, "setlist_entry_time_edited");
    record(c.export_setlist, "export_setlist");
    record(c.apply_settings, "apply_settings");
    record(c.check_for_update, "check_for_update");
    record(c.regenerate_room_code, "regenerate_room_code");
    record(c.open_link, "open_link");
    record(c.start_midi_learn, "start_midi_learn");
    record(c.start_mapping_learn, "start_mapping_learn");
    record(c.stop_midi_learn, "stop_midi_learn");
    record(c.send_chat, "send_chat");
}

QStringList BridgeRecorder::calls() const
{
    QStringList names;
    for (const Call& call : calls_) {
        names.append(call.name);
    }
    return names;
}

int BridgeRecorder::count(const QString& name) const
{
    int n = 0;
    for (const Call& call : calls_) {
        n += call.name == name ? 1 : 0;
    }
    return n;
}

QVariantList BridgeRecorder::last(const QString& name) const
{
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->name == name) {
            return it->arguments;
        }
    }
    return {};
}

void BridgeRecorder::clear()
{
    calls_.clear();
    emit recorded();
}

} // namespace qm::ui
