// Feedback and remote support as one feature of the program: the support desk's network service.
#pragma once

#include "services/feature.hpp"

#include <memory>
#include <string>

namespace qm::support {

// The build's feedback endpoint (QM_FEEDBACK_ENDPOINT); empty unless the build sets one.
std::string feedback_endpoint();

std::shared_ptr<const services::Feature> make_support_feature();

} // namespace qm::support
