// The Traktor NML playlist import's entry point: the setlist a playlist file gives.
#pragma once

#include "project/setlist.hpp"
#include "util/result.hpp"

#include <filesystem>

namespace qm::project {

// The first playlist of the NML file as a setlist. Error: "Failed to parse NML file". Thread-safe: yes.
Result<Setlist> read_nml_playlist(const std::filesystem::path& path);

} // namespace qm::project
