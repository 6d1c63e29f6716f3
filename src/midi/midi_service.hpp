// The MIDI devices as registered services: the mapping and thread at start-up, the devices, and the
// clock and timecode outputs on each restart.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "midi/midi_devices.hpp"
#include "services/service.hpp"

namespace qm::midi {

// Start: reads the mapping (from `mapping_path`, else from start-up's midi_mapping.json) into the shared one
// (an unreadable file gives an empty mapping), then starts the thread with it and the start-up's mediator,
// where bound controls post. Restart: closes the devices when MIDI is off, else opens the configured ones.
// Thread-safe: no.
class MidiDevicesService final : public services::Service
{
  public:
    MidiDevicesService(std::shared_ptr<MidiDevices> midi, std::shared_ptr<MidiMapping> mapping,
                       std::optional<std::filesystem::path> mapping_path)
        : midi_(std::move(midi)), mapping_(std::move(mapping)), mapping_path_(std::move(mapping_path))
    {
    }
    std::string_view name() const override { return "MIDI devices"; }
    void start(const services::StartContext& context) override;
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    std::shared_ptr<MidiDevices> midi_;
    std::shared_ptr<MidiMapping> mapping_; // null: the thread is started elsewhere
    std::optional<std::filesystem::path> mapping_path_;
};

// Restart: the clock and timecode outputs as the settings say. Thread-safe: no.
class MidiClockService final : public services::Service
{
  public:
    explicit MidiClockService(std::shared_ptr<MidiDevices> midi) : midi_(std::move(midi)) {}
    std::string_view name() const override { return "MIDI clock and timecode"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    std::shared_ptr<MidiDevices> midi_;
};

} // namespace qm::midi
