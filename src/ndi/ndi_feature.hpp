// The NDI output as a feature.
#pragma once

#include "ndi/ndi_output.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::ndi {

// Services: the NDI output's restart (NdiService), posting through the slot `ndi` once the main
// window's set-up has filled it. None: a slot of its own that stays empty.
std::shared_ptr<const services::Feature> make_ndi_feature(std::shared_ptr<SharedNdiOutput> ndi = {});

} // namespace qm::ndi
