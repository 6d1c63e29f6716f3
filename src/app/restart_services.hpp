// Bringing every service in line with a settings record: listeners restarted, outputs reconfigured.
#pragma once

#include <cstdint>
#include <memory>

#include "app/services.hpp"
#include "feed/processing/live_deck_state.hpp"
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
    feed::LiveDeckState& live;
    const qm::services::ServiceList& services;
    // The processing thread's queue once it runs; null: the live deck state is written directly.
    std::shared_ptr<qm::services::FeedCommandSender> feed = nullptr;
};

// Restarts every registered service in registration order: each stops what it runs before starting it
// again as the settings say. Never waits for a service; commands that cannot be posted are dropped.
// Thread-safe: no (the main thread at start-up, the UI thread on Apply).
void restart_services(const RestartTargets& targets, const Settings& settings);

} // namespace qm::app
