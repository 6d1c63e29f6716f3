// Paths of files inside the configuration directory.
#include "util/paths.hpp"

namespace qm {

std::optional<std::filesystem::path>
build_midi_mapping_path(const std::optional<std::filesystem::path>& config_dir)
{
    if (!config_dir) {
        return std::nullopt;
    }
    return *config_dir / "midi_mapping.json";
}

} // namespace qm
