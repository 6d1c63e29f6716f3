// The services this program registers, in restart order: each owns its slice of the settings.
#pragma once

#include "app/services.hpp"
#include "midi/midi_mapping_file.hpp"
#include "ndi/ndi_output.hpp"
#include "project/project_files.hpp"
#include "project/track_log.hpp"
#include "services/service.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace qm::app {

// The engines the built-in services drive. `ndi` is null until the main window's renderer has started
// the NDI output; `midi_mapping` is filled from `midi_mapping_path` when the MIDI service starts (null:
// the service starts no thread).
struct BuiltinEngines
{
    std::shared_ptr<audio::AudioEngine> audio;
    std::shared_ptr<midi::MidiDevices> midi;
    std::shared_ptr<project::ProjectFiles> project;
    std::shared_ptr<project::TrackLog> track_log;
    ndi::NdiOutput* ndi = nullptr;
    std::shared_ptr<midi::MidiMapping> midi_mapping{};
    std::optional<std::filesystem::path> midi_mapping_path{};
    // The cells the processing thread writes for the audio output.
    audio::AudioFeedCells audio_feed{};
};

// Feed listener, OSC, Art-Net and sACN control input, Link, Art-Net output, audio, MIDI devices, NDI,
// web viewer, TCNet, grandMA3, MIDI clock and timecode, sharing, project files and track log, and the
// live configuration.
services::ServiceList builtin_services(const BuiltinEngines& engines);

} // namespace qm::app
