// The service restart and the settings conversions its steps share.
#include "app/restart_services.hpp"

#include <algorithm>

namespace qm::app {

std::uint8_t listener_multicast_mode(const Settings& settings)
{
    if (settings.multicast_mode) {
        return std::min<std::uint8_t>(*settings.multicast_mode, 2);
    }
    return settings.multicast ? 1 : 2;
}

void restart_services(const RestartTargets& targets, const Settings& settings)
{
    targets.services.restart_all(settings, services::RestartContext(targets.network, targets.network_services,
                                                                    targets.live, targets.feed));
}

} // namespace qm::app
