// The feed's feature: the listener's restart, the feed group's answers to the feed's events and the
// helpers that post one datagram.
#include "feed/processing/brv_processor.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/feed_feature.hpp"
#include "net/brv/feed_group_events.hpp"
#include "net/manager/net_service.hpp"
#include "services/feature_testing.hpp"
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::brv {
namespace {

NetCommand to_group(SendUdp send)
{
    return to_service<FeedGroupCommand>(kFeedGroupService, std::move(send), QueueAdmission::droppable);
}

NetCommand to_listener(FeedListenerCommand command)
{
    const QueueAdmission admission = feed_listener_admission(command);
    return to_service(kFeedListenerService, std::move(command), admission);
}

TEST(PostingHelpers, BuildTheirCommands)
{
    testing::RecordingNetSender sender;
    EXPECT_TRUE(post_net_udp_packet(sender, "10.0.0.5", 7000, 2));
    EXPECT_TRUE(post_chat_multicast(sender, "", {1, 2, 3}, std::string("239.0.0.1")));
    EXPECT_TRUE(post_chat_multicast(sender, "255.255.255.255", {4}, std::nullopt));

    const std::vector<NetCommand> expected{
        to_group(SendUdp{7000, std::nullopt, "10.0.0.5", {0x03, 2}}),
        to_group(SendUdp{3650, "239.0.0.1", "", {1, 2, 3}}),
        to_group(SendUdp{3650, std::nullopt, "255.255.255.255", {4}}),
    };
    EXPECT_EQ(sender.posted(), expected);
}

TEST(PostingHelpers, DropTheCommandWhenTheNetworkThreadHasEnded)
{
    testing::RecordingNetSender sender;
    sender.close();
    EXPECT_FALSE(post_net_udp_packet(sender, "10.0.0.5", 3650, 1));
    EXPECT_FALSE(post_chat_multicast(sender, "", {1}, std::string("239.0.0.1")));
    EXPECT_TRUE(sender.posted().empty());
    EXPECT_EQ(sender.refused_count(), 2U);
}

TEST(FeedListenerRestart, StopsARunningListenerAndStartsItInTheSettingsMode)
{
    Settings old_file = default_settings();
    old_file.multicast_mode.reset();
    old_file.multicast = false;
    Settings listen = default_settings();
    listen.multicast_mode.reset();
    listen.multicast = true;
    Settings mode_five = default_settings();
    mode_five.multicast_mode = 5;
    Settings mode_off = default_settings();
    mode_off.multicast_mode = 0;
    Settings custom = default_settings();
    custom.ip = "10.0.0.2";
    custom.port = 3700;
    custom.multicast_mode = 1;
    struct Case
    {
        const char* name;
        Settings settings;
        bool running;
        MulticastMode mode;
    };
    const Case cases[] = {
        {"file without multicast_mode, multicast off", old_file, false, MulticastMode::Broadcast},
        {"file without multicast_mode, multicast on", listen, false, MulticastMode::Listen},
        {"multicast_mode above 2", mode_five, false, MulticastMode::Broadcast},
        {"multicast_mode 0", mode_off, false, MulticastMode::Off},
        {"a running listener is stopped first", custom, true, MulticastMode::Listen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = std::make_shared<testing::RecordingNetSender>();
        net::NetServiceList network;
        // A fake of the feed listener that only says whether it runs.
        auto listener = std::make_shared<test::FlagService>(std::string(kFeedListenerService));
        listener->set_running(c.running);
        network.add(listener);
        FeedListenerRestart().restart(c.settings, services::RestartContext(sender, network, {}));
        std::vector<NetCommand> expected;
        if (c.running) {
            expected.push_back(to_listener(StopBrvListener{}));
        }
        expected.push_back(to_listener(StartBrvListener{c.mode, c.settings.port, c.settings.ip}));
        EXPECT_EQ(sender->posted(), expected);
    }
    EXPECT_EQ(feed_listener_admission(StopBrvListener{}), QueueAdmission::always);
}

TEST(FeedGroupEvents, LeaderTicksCarryTheProjectNameAndRequestsGetTheTracksWaveform)
{
    auto group = std::make_shared<testing::RecordingSender<FeedGroupCommand>>();
    auto name = std::make_shared<feed::SharedProjectName>();
    name->set("Before start"); // set before the first packet, without the change flag
    FeedGroupEvents events(group, name);

    events.on_leader_tick({1, 10.02});
    name->set("Unannounced"); // a change the cell does not report is not read
    events.on_leader_tick({1, 11.0});
    name->publish("Gig");
    events.on_leader_tick({2, 12.0});
    events.on_waveform_requested({0x0a000001, "Song"});

    const std::vector<FeedGroupCommand> expected{
        SendLeaderPacket{1, 10.02, "Before start"},
        SendLeaderPacket{1, 11.0, "Before start"},
        SendLeaderPacket{2, 12.0, "Gig"},
        SendCachedWaveform{kWaveformReplyPort, "10.0.0.1", compute_md5_hex("Song")},
    };
    EXPECT_EQ(group->posted(), expected);
}

} // namespace
} // namespace qm::brv
