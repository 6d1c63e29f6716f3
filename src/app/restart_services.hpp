// Bringing every service in line with a settings record: listeners restarted, outputs reconfigured.
#pragma once

#include <cstdint>
#include <memory>

#include "app/services.hpp"
#include "feed/processing/live_configuration_service.hpp"
#include "messages/command_sender.hpp"
#include "net/manager/net_service.hpp"
#include "services/service.hpp"
#include "state/settings.hpp"

namespace qm::app {

// What a restart drives: the registered services in their order.
struct RestartTargets
{
    std::shared_ptr<NetCommandSender> network;   // the network manager's queue; null: nothing is posted
    const net::NetServiceList& network_services; // which of them run, to stop before starting them again
    // Where the live configuration goes: the live state before the processing thread runs, that thread's
    // queue afterwards (feed/processing/live_configuration_service.hpp).
    feed::LiveConfigurationSink live;
    const qm::services::ServiceList& services;
};

// Restarts every registered service in registration order: each stops what it runs before starting it
// again as the settings say. Never waits for a service; commands that cannot be posted are dropped.
// Thread-safe: no (the main thread at start-up, the UI thread on Apply).
void restart_services(const RestartTargets& targets, const Settings& settings);

} // namespace qm::app
