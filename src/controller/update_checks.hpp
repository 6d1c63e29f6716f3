// The program's update checks, under the controller's name, for the window that offers Check For Update.
#pragma once

#include "services/update_checks.hpp"

namespace qm::controller {

using UpdateChecks = services::UpdateChecks;

} // namespace qm::controller
