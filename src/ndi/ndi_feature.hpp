// The NDI output as a feature.
#pragma once

#include "ndi/ndi_output.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::ndi {

// The NDI output's slot, filled by the main window's set-up: the service's restart posts its settings
// through it (NdiService), its UI side (ndi_ui_side.hpp) starts the output and hands it the decks'
// tracks, and its release step empties it after the saves, waiting (bounded) for the output thread's end.
// None: a slot of its own, empty until the output starts.
std::shared_ptr<const services::Feature> make_ndi_feature(std::shared_ptr<SharedNdiOutput> ndi = {});

} // namespace qm::ndi
