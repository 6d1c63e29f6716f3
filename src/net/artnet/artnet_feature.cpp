// The Art-Net feature: its network services, restart steps and feed listener.
#include "net/artnet/artnet_feature.hpp"

#include "net/artnet/artnet_commands.hpp"
#include "net/artnet/artnet_services.hpp"
#include "net/artnet/feed_artnet.hpp"

namespace qm::artnet {

namespace {

using services::RestartContext;

// Turns the Art-Net settings into commands for the network manager's queue and registers the
// feature's parts with the program. A restart of the control input or of the output touches no
// socket itself: it posts stop, start or setting commands, addressed by service name, each with
// the admission function that decides how it waits. The feature object holds no state; its add
// methods put newly made services and listeners into the lists they are given.
class ArtnetControlService final : public services::Service
{
  public:
    std::string_view name() const override { return "Art-Net control input"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // A listener run keeps the settings it was started with, so new ones take a stop and then
        // a start, in that order. With the control turned off, only the stop is posted.
        if (c.is_running(kControlListenerService)) {
            c.post_to<ArtnetListenerCommand>(kControlListenerService, StopArtnetListener{},
                                             &listener_admission);
        }
        if (s.artnet_control_enabled) {
            c.post_to<ArtnetListenerCommand>(
                kControlListenerService,
                StartArtnetListener{s.artnet_control_subnet, s.artnet_control_universe,
                                    s.artnet_control_channel, s.artnet_listen_address},
                &listener_admission);
        }
    }
};

// The Art-Net timecode output.
class ArtnetOutputService final : public services::Service
{
  public:
    std::string_view name() const override { return "Art-Net output"; }
    void restart(const Settings& s, const RestartContext& c) override
    {
        // Posted whatever the enabled flag says, since DMX sends use the target even with timecode
        // off. It goes ahead of the flag so that timecode, once turned on, finds its target
        // already set.
        c.post_to<ArtnetOutputCommand>(kOutputService, SetArtnetBindAddress{s.artnet_bind_address},
                                       &output_admission);
        c.post_to<ArtnetOutputCommand>(kOutputService, SetArtnetEnabled{s.artnet_enabled}, &output_admission);
    }
};

class ArtnetFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "Art-Net"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        list.add(make_control_listener_service(control_listener_task()));
        list.add(make_output_service(world.interfaces));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<ArtnetControlService>());
        list.add(std::make_shared<ArtnetOutputService>());
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        listeners.push_back(std::make_shared<ArtnetFeedEvents>(context.network));
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_artnet_feature()
{
    return std::make_shared<ArtnetFeature>();
}

} // namespace qm::artnet
