// The MIDI thread's interface: its devices and the clock and timecode output switches.
#pragma once

#include <memory>
#include <string>

#include "midi/midi_mapping_file.hpp"
#include "midi/midi_out.hpp"

namespace qm::midi {

// The MIDI thread and its device and output switches. Posts never wait long (bounded queues).
// Thread-safe: yes.
class MidiDevices
{
  public:
    virtual ~MidiDevices() = default;
    virtual void start(std::shared_ptr<MidiMapping> mapping) = 0;
    virtual void set_output_device(const std::string& name) = 0;
    virtual void set_input_device(const std::string& name) = 0;
    virtual void close_devices() = 0;
    virtual void set_clock_enabled(bool enabled) = 0;
    virtual void set_timecode_enabled(bool enabled) = 0;
    virtual void stop() = 0;
    // Where the processing thread queues timecode, beats and tempo; null: nowhere.
    virtual std::shared_ptr<MidiOutSink> output_sink() = 0;
};

} // namespace qm::midi
