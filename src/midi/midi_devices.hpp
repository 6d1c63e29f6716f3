// The MIDI thread's interface: its devices, the clock and timecode output switches, and MIDI learn.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "messages/command_sender.hpp"
#include "messages/mediator_message.hpp"
#include "midi/midi_mapping_file.hpp"
#include "midi/midi_out.hpp"

namespace qm::midi {

// What incoming MIDI reaches: the bindings, where a bound control posts, and where a learned binding is
// saved at once.
struct MidiInput
{
    std::shared_ptr<MidiMapping> mapping{};              // null: an empty mapping of the thread's own
    std::shared_ptr<MediatorSender> mediator{};          // null: bound controls post nothing
    std::optional<std::filesystem::path> mapping_path{}; // none: learned bindings wait for shutdown's save
};

// The MIDI thread and its device and output switches. Posts never wait long (bounded queues).
// Thread-safe: yes.
class MidiDevices
{
  public:
    virtual ~MidiDevices() = default;
    virtual void start(MidiInput input) = 0;
    virtual void set_output_device(const std::string& name) = 0;
    virtual void set_input_device(const std::string& name) = 0;
    virtual void close_devices() = 0;
    virtual void set_clock_enabled(bool enabled) = 0;
    virtual void set_timecode_enabled(bool enabled) = 0;
    // The next suitable control that arrives is bound to `action`; a second start replaces the target.
    virtual void start_learning(MediatorMessage action) = 0;
    virtual void stop_learning() = 0;
    virtual void stop() = 0;
    // Where the processing thread queues timecode, beats and tempo; null: nowhere.
    virtual std::shared_ptr<MidiOutSink> output_sink() = 0;
};

} // namespace qm::midi
