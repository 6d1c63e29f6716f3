// The NDI output as a feature.
#pragma once

#include "ndi/ndi_output.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::ndi {

// Services: the NDI output's restart (NdiService), driving `ndi` once it exists (null until the main
// window's renderer starts it).
std::shared_ptr<const services::Feature> make_ndi_feature(NdiOutput* ndi = nullptr);

} // namespace qm::ndi
