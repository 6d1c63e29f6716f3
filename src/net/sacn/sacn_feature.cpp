// The sACN feature: its network services and the control input's restart step.
#include "net/sacn/sacn_feature.hpp"

#include "net/sacn/sacn_commands.hpp"
#include "net/sacn/sacn_node.hpp"
#include "net/sacn/sacn_services.hpp"

namespace qm::sacn {

namespace {

using services::RestartContext;

// The control input: a running listener is stopped, then started again while it is enabled.
class SacnControlService final : public services::Service
{
  public:
    std::string_view name() const override { return "sACN control input"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // The stop is posted before the start, so that the new settings replace the old run.
        // Running and enabled posts both, running and disabled only the stop, idle and enabled
        // only the start, and otherwise nothing is posted.
        if (c.is_running(kControlListenerService)) {
            c.post_to<SacnListenerCommand>(kControlListenerService, StopSacnListener{}, &listener_admission);
        }
        if (s.sacn_control_enabled) {
            c.post_to<SacnListenerCommand>(
                kControlListenerService,
                StartSacnListener{s.sacn_universe, s.sacn_channel, s.sacn_listen_address},
                &listener_admission);
        }
    }
};

// Contributes to two separate lists: the network services that do the sACN work, and the control
// service that posts commands to one of them by name.
class SacnFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "sACN"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        // One node is created per call and handed to both services, so the control listener and
        // the sender work on the same object.
        auto node = std::make_shared<SacnNode>(world.interfaces, world.clock);
        list.add(make_control_listener_service(node));
        list.add(std::make_shared<SacnSenderService>(node));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<SacnControlService>());
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_sacn_feature()
{
    return std::make_shared<SacnFeature>();
}

} // namespace qm::sacn
