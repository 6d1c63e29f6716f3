// Ableton Link as one feature of the program: the session's network service, its restart step and the
// feed listener that sets the tempo on every beat of the live deck.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::link {

std::shared_ptr<const services::Feature> make_link_feature();

} // namespace qm::link
