// The feed's feature.
#include "net/brv/feed_feature.hpp"

#include "net/brv/feed_group_events.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/brv/feed_listener_service.hpp"

#include <algorithm>

namespace qm::brv {

// Plugs the feed into the program: it supplies the network services, the service that restarts the
// listener and the object that answers feed events. A restart works out the mode from the settings
// and posts commands to the listener's service instead of touching the listener itself. The same
// network world is given to both network services.
std::uint8_t listener_multicast_mode(const Settings& settings)
{
    // Tests whether the setting is present, not its value, so an explicit 0 stays 0 and does not
    // fall back to the multicast flag. A stored 7 becomes 2, which keeps the cast to MulticastMode
    // in restart within its named values.
    if (settings.multicast_mode) {
        return std::min<std::uint8_t>(*settings.multicast_mode, 2);
    }
    return settings.multicast ? 1 : 2;
}

void FeedListenerRestart::restart(const Settings& s, const services::RestartContext& c)
{
    // The stop is posted ahead of the start, so the old run is told to end before a new one is
    // requested.
    if (c.is_running(kFeedListenerService)) {
        c.post_to<FeedListenerCommand>(kFeedListenerService, StopBrvListener{}, &feed_listener_admission);
    }
    c.post_to<FeedListenerCommand>(
        kFeedListenerService,
        StartBrvListener{static_cast<MulticastMode>(listener_multicast_mode(s)), s.port, s.ip},
        &feed_listener_admission);
}

namespace {

class FeedFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "feed"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        list.add(make_feed_listener_service(brv_listener_task(world)));
        list.add(make_feed_group_service(world));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<FeedListenerRestart>());
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        listeners.push_back(
            std::make_shared<FeedGroupEvents>(make_feed_group_poster(context.network), context.project_name));
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_feed_feature()
{
    return std::make_shared<FeedFeature>();
}

} // namespace qm::brv
