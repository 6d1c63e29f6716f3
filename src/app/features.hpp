// The features this program is built from, in their order.
#pragma once

#include "app/services.hpp"
#include "services/feature.hpp"

namespace qm::app {

// One line per feature, in restart order, over the engines `services` holds; the test's extra features
// (`services.extra`) come last.
services::FeatureList program_features(const Services& services);

} // namespace qm::app
