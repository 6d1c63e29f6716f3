// The MIDI learn handlers: targets of the mapping window's buttons, learn start and stop.
#include "controller/midi_learn_handlers.hpp"

namespace qm::controller {

// Turns a mapping button's (kind, value) pair into the message to learn and hands it to the MIDI
// devices object; when that pointer is null, nothing is sent. The pending flag carries over from a
// start to the window's close, so closing sends a stop only while a mapping learn is still open.
std::optional<MediatorMessage> mapping_learn_target(int kind, int value)
{
    switch (kind) {
    case 1:
        return mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(value)};
    case 2:
        return mediator_message::String{kMediatorKeyRecordCue, value, {}};
    case 3:
        return mediator_message::String{kMediatorKeyAddToSetlist, value, {}};
    case 4:
        return mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, static_cast<double>(value)};
    default:
        return std::nullopt;
    }
}

void MidiLearnHandlers::on_midi_mapping_learn_start(int kind, int value)
{
    // Set for every nonzero kind, even one such as 7 that has no target and so starts no learning.
    mapping_pending_ = kind != 0;
    if (auto target = mapping_learn_target(kind, value); target && midi_) {
        midi_->start_learning(std::move(*target));
    }
}

void MidiLearnHandlers::on_midi_learn_start(int deck)
{
    if (midi_) {
        midi_->start_learning(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(deck)});
    }
}

void MidiLearnHandlers::on_midi_learn_stop()
{
    mapping_pending_ = false;
    if (midi_) {
        midi_->stop_learning();
    }
}

void MidiLearnHandlers::on_midi_mapping_window_close()
{
    if (mapping_pending_) {
        on_midi_learn_stop();
    }
}

} // namespace qm::controller
