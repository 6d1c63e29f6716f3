// The objects provided by their type for the window modules, under the controller's name.
#pragma once

#include "services/provided_objects.hpp"

namespace qm::controller {

using ProvidedObjects = services::ProvidedObjects;

} // namespace qm::controller
