// The live configuration a restart step applies and the registered services' start, restart and stop
// loops.
#include "services/service.hpp"

namespace qm::services {

// Passes a restart step's requests on to the live configuration and the network services, and runs
// the registered services through their life. Starting and restarting follow registration order,
// while stopping goes backwards.
void RestartContext::apply_live_configuration(const feed::LiveConfiguration& configuration) const
{
    // No sink is allowed; calling an empty std::function would throw.
    if (live_configuration_) {
        live_configuration_(configuration);
    }
}

bool RestartContext::is_running(std::string_view network_service) const
{
    return network_services_.is_running(network_service);
}

void ServiceList::add_all(const ServiceList& other)
{
    services_.insert(services_.end(), other.services_.begin(), other.services_.end());
}

void ServiceList::start_all(const StartContext& context) const
{
    for (const auto& service : services_) {
        service->start(context);
    }
}

void ServiceList::restart_all(const Settings& settings, const RestartContext& context) const
{
    for (const auto& service : services_) {
        service->restart(settings, context);
    }
}

void ServiceList::stop_all(const std::function<void(std::string_view name)>& before_each) const
{
    // Registered A, B, C stop as C, B, A, so a service stops before those registered ahead of it.
    // The callback hears each name before that stop() begins.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
        if (before_each) {
            before_each((*it)->name());
        }
        (*it)->stop();
    }
}

} // namespace qm::services
