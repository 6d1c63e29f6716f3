// The service restart.
#include "app/restart_services.hpp"

#include <algorithm>

namespace qm::app {

// Hands the registered services the settings and one temporary context, which lives only until
// restart_all returns.
void restart_services(const RestartTargets& targets, const Settings& settings)
{
    targets.services.restart_all(
        settings, services::RestartContext(targets.network, targets.network_services, targets.live));
}

} // namespace qm::app
