// A feature: one subsystem's whole part in the program, contributed through one interface from the
// subsystem's own folder, and the list the program builds itself from.
#pragma once

#include "feed/live/feed_events.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/output_sinks.hpp"
#include "messages/command_sender.hpp"
#include "net/manager/net_service.hpp"
#include "services/service.hpp"
#include "services/ui_side.hpp"
#include "state/settings.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {
class Environment;
}

namespace qm::services {

// What a feature is given before anything of the program starts.
struct BeforeStartContext
{
    const Environment& env;
    std::ostream& err; // the program's standard error
};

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
    // The controller's queue, where a feed listener posts its feature's own commands to the UI side
    // (app_command::FeatureCommand::of); null: nothing is posted.
    std::shared_ptr<AppCommandSender> ui_queue;
};

// One step of the shutdown's release, after the saves: it ends a thread or lets a process go, bounded by
// the release's watchdog, which is told `what` first.
struct ReleaseStep
{
    std::string what; // "the NDI output thread"
    std::function<void()> run;
};

using FeedListeners = std::vector<std::shared_ptr<feed::FeedEventListener>>;

// One subsystem's contributions, each optional. The program calls each hook once, for every feature in
// the list's order: before start-up, before anything starts (its exit status ends the program there); the
// network services when the network thread starts, the services when start-up registers them (their
// start, restart on every Apply and stop), the feed listeners when the processing thread is spawned, the
// UI side when the windows are made (a program without windows has none), the shutdown saves when the
// program ends and the release steps after them. Thread-safe: no (start-up and shutdown; the UI side on
// the UI thread).
class Feature
{
  public:
    virtual ~Feature() = default;
    virtual std::string_view name() const = 0;
    // Before anything of the program starts (quit signals are at their default actions): a status ends the
    // program there with it, and no later feature's hook is called.
    virtual std::optional<int> before_start(const BeforeStartContext& context) const
    {
        (void)context;
        return std::nullopt;
    }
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
    // Its UI side, started on the UI thread before the window modules are made: objects for them, the
    // handlers of its own commands, its subscriptions to the UI events and the display views, its stops.
    virtual void start_ui(UiSideContext& context) const { (void)context; }
    // Its saves at shutdown, in their order.
    virtual void add_shutdown_saves(const FeatureContext& context, std::vector<ShutdownSave>& saves) const
    {
        (void)context;
        (void)saves;
    }
    // Its steps of the shutdown's release after the saves, in their order.
    virtual void add_releases(std::vector<ReleaseStep>& steps) const { (void)steps; }
};

// The features of a build, in order: the restart order of their services, the registration order of their
// network services, the calling order of their feed listeners, UI sides and before-start hooks and the
// order of their shutdown saves and release steps.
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
    // The first status a feature's before_start returns; none: start-up goes on.
    std::optional<int> before_start(const BeforeStartContext& context) const;
    void start_ui(UiSideContext& context) const;
    std::vector<ReleaseStep> releases() const;

  private:
    std::vector<std::shared_ptr<const Feature>> features_;
};

} // namespace qm::services
