// The MIDI learn handlers: a MIDI mapping button's learn target, and learning started and stopped.
#pragma once

#include "messages/mediator_message.hpp"
#include "midi/midi_devices.hpp"

#include <memory>
#include <optional>

namespace qm::controller {

// The message a control learned from a MIDI mapping button (kind, value) will post: kind 1 selects
// the live deck (value 0: none), 2 records a cue on deck value, 3 adds deck value's track to the
// setlist, 4 picks the Timecode B deck (value 0: off). Any other kind learns nothing.
// Thread-safe: yes.
std::optional<MediatorMessage> mapping_learn_target(int kind, int value);

// Tells the MIDI thread what to learn and when to stop; its senders wait a bounded time on a full
// queue and say nothing once it has closed. Thread-safe: no (UI thread).
class MidiLearnHandlers
{
  public:
    explicit MidiLearnHandlers(std::shared_ptr<midi::MidiDevices> midi) : midi_(std::move(midi)) {}

    void on_midi_mapping_learn_start(int kind, int value);
    // The settings window's learn: deck n becomes the live deck.
    void on_midi_learn_start(int deck);
    // Sent even when nothing is pending: the thread may have learned since the window asked.
    void on_midi_learn_stop();
    // The MIDI mapping window closes: a learn it started and did not stop is stopped.
    void on_midi_mapping_window_close();

  private:
    std::shared_ptr<midi::MidiDevices> midi_;
    // The mapping window's own pending pair has a kind other than 0 (it keeps it until a stop).
    bool mapping_pending_ = false;
};

} // namespace qm::controller
