// The MIDI thread's stand-in until the devices land: opens no port.
#pragma once

#include "midi/midi_devices.hpp"

namespace qm::midi {

class MidiDevicesStandIn final : public MidiDevices
{
  public:
    void start(std::shared_ptr<MidiMapping> mapping) override;
    void set_output_device(const std::string& name) override;
    void set_input_device(const std::string& name) override;
    void close_devices() override;
    void set_clock_enabled(bool enabled) override;
    void set_timecode_enabled(bool enabled) override;
    void stop() override;
    std::shared_ptr<MidiOutSink> output_sink() override { return nullptr; }
};

} // namespace qm::midi
