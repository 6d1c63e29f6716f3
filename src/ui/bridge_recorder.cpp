// BridgeRecorder: recording handlers for every AppBridge callback.
#include "ui/bridge_recorder.hpp"

namespace qm::ui {

// Gathers raises of a bridge callback and calls on a deck panel actions object into one ordered
// log that tests query by name. Both routes end in record, so a send_mediator_number from either
// counts under the same name. The log grows until clear empties it.
BridgeRecorder::BridgeRecorder(AppBridge& bridge, QObject* parent) : QObject(parent)
{
    AppBridgeCallbacks& c = bridge.callbacks;
    // Replaces the handler the slot held. The new one captures this recorder and the name as bare
    // pointers, so both must outlive any raise.
    record_slot(c.send_mediator_number, "send_mediator_number");
}

void BridgeRecorder::record(const QString& name, const QVariantList& arguments)
{
    // Stored before the signal, so a binding on calls that re-reads on recorded sees the new
    // entry.
    calls_.push_back({name, arguments});
    emit recorded();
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

// Searches from the newest call back. An empty list means either no such call or a call without
// arguments; count tells the two apart.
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
    // calls has recorded as its notify signal, so emptying the log must emit it too.
    emit recorded();
}

// Keeps only a reference, so the recorder must outlive this object.
RecordingDeckPanelActions::RecordingDeckPanelActions(BridgeRecorder& recorder, QObject* parent)
    : DeckPanelActions(parent), recorder_(recorder)
{
}

void RecordingDeckPanelActions::send_mediator_number(int key, double value)
{
    recorder_.record(QStringLiteral("send_mediator_number"), {key, value});
}
void RecordingDeckPanelActions::record_cue(int deck, const QString& title)
{
    recorder_.record(QStringLiteral("record_cue"), {deck, title});
}
void RecordingDeckPanelActions::add_to_setlist(int deck, const QString& title)
{
    recorder_.record(QStringLiteral("add_to_setlist"), {deck, title});
}
void RecordingDeckPanelActions::deck_filter_changed(int deck, const QString& address)
{
    recorder_.record(QStringLiteral("deck_filter_changed"), {deck, address});
}
void RecordingDeckPanelActions::choose_source_deck(int deck, int source_deck)
{
    // Arguments keep parameter order: choose_source_deck(1, 2) makes last return 1, then 2.
    recorder_.record(QStringLiteral("choose_source_deck"), {deck, source_deck});
}
void RecordingDeckPanelActions::reload_deck(int deck)
{
    // The braces build a list holding the deck number, so deck 0 is logged as one element, not as
    // an empty list.
    recorder_.record(QStringLiteral("reload_deck"), {deck});
}
void RecordingDeckPanelActions::zoom_deck(int deck, double step)
{
    recorder_.record(QStringLiteral("zoom_deck"), {deck, step});
}
void RecordingDeckPanelActions::scroll_zoom_deck(int deck, double factor)
{
    recorder_.record(QStringLiteral("scroll_zoom_deck"), {deck, factor});
}
void RecordingDeckPanelActions::toggle_deck_time_mode(int deck)
{
    recorder_.record(QStringLiteral("toggle_deck_time_mode"), {deck});
}
void RecordingDeckPanelActions::pop_out_deck(int deck)
{
    recorder_.record(QStringLiteral("pop_out_deck"), {deck});
}
void RecordingDeckPanelActions::open_deck_in_cue_editor(int deck)
{
    recorder_.record(QStringLiteral("open_deck_in_cue_editor"), {deck});
}

} // namespace qm::ui
