// QUILLMARSH_BIND and QUILLMARSH_LAYOUT: environment overrides written back into settings.json.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "io/interfaces.hpp"
#include "logging/environment.hpp"
#include "state/settings.hpp"

namespace qm::app {

// The first address that is neither loopback (127/8) nor link-local (169.254/16); empty when none.
std::string first_routable_address(const std::vector<io::InterfaceEntry>& interfaces);

// QUILLMARSH_BIND: "auto" switches the feed to Listen mode, turns audio output off and takes the first
// routable address; any other text becomes `ip` as it is. The record is saved to `settings_path` when
// anything changed (a failed save is logged; the changed record stays in use). Unset or not UTF-8:
// nothing happens. Thread-safe: no (start-up's own copy of the record).
void apply_bind_override(Settings& settings, const std::filesystem::path& settings_path,
                         const Environment& env, const io::InterfaceSource& interfaces);

// QUILLMARSH_LAYOUT: "stacked" or "grid" sets `stacked_layout` and saves when it changed; any other
// text is logged and ignored.
void apply_layout_override(Settings& settings, const std::filesystem::path& settings_path,
                           const Environment& env);

} // namespace qm::app
