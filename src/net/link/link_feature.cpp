// The Link feature: its network service, restart step and feed listener.
#include "net/link/link_feature.hpp"

#include "net/link/link_commands.hpp"
#include "net/link/link_feed_events.hpp"
#include "net/link/link_service.hpp"
#include "net/link/protocol_link.hpp"

namespace qm::link {

namespace {

using services::RestartContext;

// Joins or leaves the session on every restart (a start while one runs does nothing).
class LinkService final : public services::Service
{
  public:
    std::string_view name() const override { return "Link"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // Posted without looking at the current state: the network service ignores a start while a
        // session exists and a stop while there is none.
        if (s.ableton_link_enabled) {
            c.post_to<LinkCommand>(kService, StartLink{}, &admission);
        } else {
            c.post_to<LinkCommand>(kService, StopLink{}, &admission);
        }
    }
};

class LinkFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "Link"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        (void)world;
        // This service owns the session and runs the commands. LinkService below only turns
        // settings into commands, which reach it under the name kService.
        list.add(make_service(make_protocol_link()));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<LinkService>());
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        std::shared_ptr<CommandSender<LinkCommand>> poster;
        // Without a network the poster stays null. The listener is registered all the same and
        // posts nothing on a beat.
        if (context.network) {
            poster = make_poster(context.network);
        }
        listeners.push_back(std::make_shared<LinkFeedEvents>(std::move(poster)));
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_link_feature()
{
    // The feature holds no state; the services and listeners it adds are created anew on each
    // call.
    return std::make_shared<LinkFeature>();
}

} // namespace qm::link
