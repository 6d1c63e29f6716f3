// The TCNet feature: its network service, restart step and feed listener.
#include "net/tcnet/tcnet_feature.hpp"

#include "logging/log.hpp"
#include "net/tcnet/tcnet_commands.hpp"
#include "net/tcnet/tcnet_feed.hpp"
#include "net/tcnet/tcnet_master.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "net/tcnet/tcnet_update.hpp"

namespace qm::tcnet {

namespace {

using services::RestartContext;

// A running master is stopped, then started again while it is enabled.
class TcnetService final : public services::Service
{
  public:
    std::string_view name() const override { return "TCNet"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(kService)) {
            c.post_to<TcnetCommand>(kService, StopTcnet{}, &admission);
        }
        if (s.tcnet_enabled) {
            c.post_to<TcnetCommand>(kService, StartTcnet{s.tcnet_bind_address}, &admission);
            log::logger()->info("Started TCNet on {}", s.tcnet_bind_address);
        }
    }
};

class TcnetFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "TCNet"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        list.add(make_service(std::make_shared<TcnetNode>(world.clock)));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<TcnetService>());
    }
    // Only when the master registered is this build's (a test's stand-in has no data queue).
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        if (auto ports = tcnet_ports(*context.network_services)) {
            listeners.push_back(std::make_shared<TcnetFeedEvents>(ports->updates, ports->running));
        }
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_tcnet_feature()
{
    return std::make_shared<TcnetFeature>();
}

} // namespace qm::tcnet
