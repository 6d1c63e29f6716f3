// A feature: one subsystem's whole part in the program, contributed through one interface from the
// subsystem's own folder, and the list the program builds itself from.
#pragma once

#include "feed/live/feed_events.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/output_sinks.hpp"
#include "messages/command_sender.hpp"
#include "net/manager/net_service.hpp"
#include "services/service.hpp"
#include "state/settings.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::services {

// One save of the shutdown sequence.
struct ShutdownSave
{
    std::string what; // "Failed to {what}: {error}"
    std::function<Result<void>()> run;
};

// What the program gives a feature once the network thread runs and the engines have started.
struct FeatureContext
{
    std::shared_ptr<NetCommandSender> network; // the network manager's queue; null: nothing is posted
    // The network services, by name (their running flags and ports); null while the network thread
    // does not run.
    const net::NetServiceList* network_services = nullptr;
    std::shared_ptr<const feed::LiveView> live; // what the processing thread publishes; never null
    std::shared_ptr<MediatorSender> mediator;   // where control inputs post
    FeaturePaths paths;
    // A copy of the working settings record as it is now.
    std::function<Settings()> settings;
    // The project's name as it changes (the leader packets carry it).
    std::shared_ptr<const feed::SharedProjectName> project_name;
};

using FeedListeners = std::vector<std::shared_ptr<feed::FeedEventListener>>;

// One subsystem's contributions, each optional. The program calls each hook once, for every feature in
// the list's order: the network services when the network thread starts, the services when start-up
// registers them (their start, restart on every Apply and stop), the feed listeners when the processing
// thread is spawned, the shutdown saves when the program ends. Thread-safe: no (start-up and shutdown).
class Feature
{
  public:
    virtual ~Feature() = default;
    virtual std::string_view name() const = 0;
    // Its network services, in their order.
    virtual void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const
    {
        (void)world;
        (void)list;
    }
    // Its services, in their restart order.
    virtual void add_services(ServiceList& list) const { (void)list; }
    // Its outputs of the feed; called on the processing thread in the list's order.
    virtual void add_feed_listeners(const FeatureContext& context, FeedListeners& listeners) const
    {
        (void)context;
        (void)listeners;
    }
    // Its saves at shutdown, in their order.
    virtual void add_shutdown_saves(const FeatureContext& context, std::vector<ShutdownSave>& saves) const
    {
        (void)context;
        (void)saves;
    }
};

// The features of a build, in order: the restart order of their services, the registration order of their
// network services, the calling order of their feed listeners and the order of their shutdown saves.
class FeatureList
{
  public:
    void add(std::shared_ptr<const Feature> feature) { features_.push_back(std::move(feature)); }
    void add_all(const FeatureList& other);
    const std::vector<std::shared_ptr<const Feature>>& features() const { return features_; }

    net::NetServiceList net_services(const net::NetWorld& world) const;
    ServiceList services() const;
    FeedListeners feed_listeners(const FeatureContext& context) const;
    std::vector<ShutdownSave> shutdown_saves(const FeatureContext& context) const;

  private:
    std::vector<std::shared_ptr<const Feature>> features_;
};

} // namespace qm::services
