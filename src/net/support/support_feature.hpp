// Feedback and remote support as one feature of the program: the support desk's network service.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::support {

std::shared_ptr<const services::Feature> make_support_feature();

} // namespace qm::support
