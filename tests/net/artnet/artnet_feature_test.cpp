// The Art-Net feature as the program sees it: the network services it adds, what its restart steps post
// for a table of settings, and the live timecode its feed listener sends.
#include "net/artnet/artnet_feature.hpp"

#include "net/artnet/artnet_commands.hpp"
#include "services/feature_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qm::NetCommand;
using qm::QueueAdmission;
namespace artnet = qm::artnet;

// What a sender of `command` to `service` posts, with the admission the test expects (not the one the
// code computes, so that a wrong policy shows).
using qm::to_service;

NetCommand listener(artnet::ArtnetListenerCommand command, QueueAdmission admission)
{
    return to_service(artnet::kControlListenerService, std::move(command), admission);
}

NetCommand output(artnet::ArtnetOutputCommand command, QueueAdmission admission)
{
    return to_service(artnet::kOutputService, std::move(command), admission);
}

constexpr auto kEssential = QueueAdmission::essential;

// The feature with its own network services.
struct Rig : qm::test::OwnServicesRig
{
    Rig() : OwnServicesRig(artnet::make_artnet_feature()) {}
};

TEST(ArtnetFeature, AddsItsNetworkServicesAndRestartStepsInOrder)
{
    Rig rig;
    std::vector<std::string_view> net_names;
    for (const auto& service : rig.network.services()) {
        net_names.push_back(service->name());
    }
    EXPECT_EQ(net_names, (std::vector<std::string_view>{"Art-Net control listener", "Art-Net output"}));
    EXPECT_NE(rig.network.running(artnet::kControlListenerService), nullptr);

    std::vector<std::string_view> names;
    for (const auto& service : rig.services.services()) {
        names.push_back(service->name());
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Art-Net control input", "Art-Net output"}));
}

struct RestartCase
{
    const char* name;
    qm::Settings settings;
    bool listener_running;
    std::vector<NetCommand> posted;
};

TEST(ArtnetFeature, RestartPostsEachServicesOwnCommands)
{
    qm::Settings on = qm::default_settings();
    on.artnet_control_enabled = true;
    on.artnet_control_subnet = 1;
    on.artnet_control_universe = 2;
    on.artnet_control_channel = 3;
    on.artnet_listen_address = "10.0.0.3";
    on.artnet_enabled = true;
    on.artnet_bind_address = "10.0.0.5";
    const qm::Settings off = qm::default_settings();

    const auto stop = listener(artnet::StopArtnetListener{}, QueueAdmission::always);
    const auto start = listener(artnet::StartArtnetListener{1, 2, 3, "10.0.0.3"}, kEssential);
    const auto output_on = std::vector<NetCommand>{
        output(artnet::SetArtnetBindAddress{"10.0.0.5"}, kEssential),
        output(artnet::SetArtnetEnabled{true}, kEssential),
    };
    const auto output_off = std::vector<NetCommand>{
        output(artnet::SetArtnetBindAddress{"127.0.0.1"}, kEssential),
        output(artnet::SetArtnetEnabled{false}, kEssential),
    };
    const auto with = [](std::vector<NetCommand> first, const std::vector<NetCommand>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };

    const std::vector<RestartCase> cases{
        {"on, nothing running", on, false, with({start}, output_on)},
        {"on, listener running", on, true, with({stop, start}, output_on)},
        {"off, nothing running", off, false, output_off},
        {"off, listener running", off, true, with({stop}, output_off)},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.network.running(artnet::kControlListenerService)->store(c.listener_running);
        rig.restart(c.settings);
        EXPECT_EQ(rig.sender->posted(), c.posted) << c.name;
    }
}

// Only the frames that go to the outputs become Art-Net timecode, each as it came, in order.
TEST(ArtnetFeature, FeedListenerSendsTheOutputFramesOfTheLiveTimecode)
{
    Rig rig;
    qm::services::FeatureContext context{};
    context.network = rig.sender;
    context.network_services = &rig.network;
    qm::services::FeedListeners listeners;
    rig.feature->add_feed_listeners(context, listeners);
    ASSERT_EQ(listeners.size(), 1U);

    listeners[0]->on_live_timecode({1, 2, 3, 4, 29.97, true});
    listeners[0]->on_live_timecode({1, 2, 3, 5, 29.97, false});
    listeners[0]->on_live_timecode({23, 59, 59, 24, 25.0, true});
    EXPECT_EQ(rig.sender->posted(),
              (std::vector<NetCommand>{
                  output(artnet::SendArtTimecode{1, 2, 3, 4, 29.97}, QueueAdmission::droppable),
                  output(artnet::SendArtTimecode{23, 59, 59, 24, 25.0}, QueueAdmission::droppable),
              }));
}

} // namespace
