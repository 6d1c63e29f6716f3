// The network thread as the program starts it, for benchmarks: the services of a feature list and a BRV
// event channel whose receiving end the caller may take.
#pragma once

#include "feed/processing/brv_event_channel.hpp"
#include "net/manager/network_thread.hpp"
#include "services/feature.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qm::web {

// The network thread with `features`' services; `events` is the BRV event channel's receiving end until
// the caller takes it. `error` says why it did not start.
struct BenchNetwork
{
    std::optional<net::NetworkHandle> network;
    std::shared_ptr<feed::BrvEventReceiver> events;
    std::string error;
};

inline BenchNetwork start_bench_network(const services::FeatureList& features,
                                        std::optional<std::filesystem::path> config_dir)
{
    BenchNetwork started;
    auto [sender, receiver] = feed::make_brv_event_channel();
    started.events = std::move(receiver);
    net::NetworkThreadConfig config;
    config.brv_events = std::make_shared<feed::BrvEventSender>(std::move(sender));
    config.config_dir = std::move(config_dir);
    config.make_services = [features](const net::NetWorld& world) { return features.net_services(world); };
    auto network = net::start_network_thread(std::move(config));
    if (!network) {
        started.error = network.error();
        return started;
    }
    started.network.emplace(std::move(*network));
    return started;
}

} // namespace qm::web
