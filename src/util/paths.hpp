// Paths of files inside the configuration directory.
#pragma once

#include <filesystem>
#include <optional>

namespace qm {

// The MIDI mapping file, "midi_mapping.json" in the configuration directory; none when there is
// no configuration directory (the caller passes what app_config_dir() gave). Thread-safe: yes.
std::optional<std::filesystem::path>
build_midi_mapping_path(const std::optional<std::filesystem::path>& config_dir);

} // namespace qm
