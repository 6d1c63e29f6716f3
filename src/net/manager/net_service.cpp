// Looking up a registered network service.
#include "net/manager/net_service.hpp"

namespace qm::net {

void NetServiceList::replace(std::shared_ptr<NetService> service)
{
    for (auto& registered : services_) {
        if (registered->name() == service->name()) {
            registered = std::move(service);
            return;
        }
    }
    services_.push_back(std::move(service));
}

std::shared_ptr<NetService> NetServiceList::find(std::string_view name) const
{
    for (const auto& service : services_) {
        if (service->name() == name) {
            return service;
        }
    }
    return nullptr;
}

SharedFlag NetServiceList::running(std::string_view name) const
{
    auto service = find(name);
    return service ? service->running() : nullptr;
}

bool NetServiceList::is_running(std::string_view name) const
{
    auto flag = running(name);
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace qm::net
