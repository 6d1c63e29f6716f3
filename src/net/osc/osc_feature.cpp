// The OSC feature: its network services, restart steps and feed listeners.
#include "net/osc/osc_feature.hpp"

#include "logging/log.hpp"
#include "net/osc/feed_osc.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/osc/osc_services.hpp"

namespace qm::osc {

namespace {

using services::RestartContext;

// The OSC control input and the OSC output's target.
class OscService final : public services::Service
{
  public:
    std::string_view name() const override { return "OSC"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        if (c.is_running(kListenerService)) {
            c.post_to<OscListenerCommand>(kListenerService, StopOscListener{}, &listener_admission);
        }
        if (s.osc_enabled) {
            c.post_to<OscListenerCommand>(kListenerService,
                                          StartOscListener{s.osc_receiver_port, s.osc_receiver_ip},
                                          &listener_admission);
        }
        c.post_to<OscOutputCommand>(kOutputService, SetOscTarget{s.osc_sender_port, s.osc_sender_ip},
                                    &output_admission);
    }
};

class Ma3Service final : public services::Service
{
  public:
    std::string_view name() const override { return "grandMA3"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        const auto post = [&c](Ma3Command command) {
            c.post_to<Ma3Command>(kMa3OutputService, std::move(command), &ma3_admission);
        };
        post(SetMa3Enabled{s.ma3_enabled});
        if (!s.ma3_enabled) {
            return;
        }
        post(SetMa3Target{s.ma3_sender_port, s.ma3_sender_address});
        post(SetMa3Command{s.ma3_cmd_string});
        post(SetMa3Address{s.ma3_base_address});
        log::logger()->info("MA3 integration enabled. Target: {}:{}, Command String: {}",
                            s.ma3_sender_address, s.ma3_sender_port, s.ma3_cmd_string);
    }
};

class OscFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "OSC"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        (void)world;
        list.add(make_listener_service(osc_listener_task()));
        list.add(make_output_service());
        list.add(make_ma3_output_service());
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<OscService>());
        list.add(std::make_shared<Ma3Service>());
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        listeners.push_back(std::make_shared<OscFeedEvents>(context.network));
        listeners.push_back(std::make_shared<Ma3FeedEvents>(context.network));
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_osc_feature()
{
    return std::make_shared<OscFeature>();
}

} // namespace qm::osc
