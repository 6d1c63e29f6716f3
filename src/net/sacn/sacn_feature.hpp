// sACN as one feature of the program: the control listener and the sender on the network thread (one
// node shared by both) and the control input's restart step.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::sacn {

std::shared_ptr<const services::Feature> make_sacn_feature();

} // namespace qm::sacn
