// The services this program registers, in restart order: each owns its slice of the settings.
#pragma once

#include "app/services.hpp"
#include "ndi/ndi_output.hpp"
#include "project/project_files.hpp"
#include "project/track_log.hpp"
#include "services/service.hpp"

#include <memory>

namespace qm::app {

// The engines the built-in services drive. `ndi` is null until the main window's renderer has started
// the NDI output.
struct BuiltinEngines
{
    std::shared_ptr<AudioEngine> audio;
    std::shared_ptr<MidiDevices> midi;
    std::shared_ptr<qm::project::ProjectFiles> project;
    std::shared_ptr<qm::project::TrackLog> track_log;
    qm::ndi::NdiOutput* ndi = nullptr;
};

// Feed listener, OSC, Art-Net and sACN control input, Link, Art-Net output, audio, MIDI devices, NDI,
// web viewer, TCNet, grandMA3, MIDI clock and timecode, sharing, project files and track log, and the
// live configuration.
services::ServiceList builtin_services(const BuiltinEngines& engines);

} // namespace qm::app
