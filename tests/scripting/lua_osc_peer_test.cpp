// A script's sendOSCDest through the running network manager, read by liblo's oscdump on its fixed port
// inside a private network namespace; and a track change of the processing thread through the script
// event thread to onMeta, whose resolume call reaches oscdump on Resolume's default port.
#include "scripting/scripting_engine.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/manager/network_thread.hpp"
#include "net/osc/osc_feature.hpp"
#include "scripting/builtin_modules.hpp"
#include "scripting/lua_test_support.hpp"
#include "scripting/script_event_channel.hpp"
#include "scripting/script_feed_events.hpp"
#include "support/liblo_tools.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t kDumpPort = 9000;

// The OSC feature's network services, through which the scripts' sends go out.
qm::net::NetServiceList osc_services(const qm::net::NetWorld& world)
{
    qm::services::FeatureList features;
    features.add(qm::osc::make_osc_feature());
    return features.net_services(world);
}

TEST(LuaOscPeer, SendOscDestReachesOscdumpWithItsTypes)
{
    qm::net::NetworkThreadConfig config;
    config.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    config.make_services = osc_services;
    auto network = qm::net::start_network_thread(std::move(config));
    ASSERT_TRUE(network) << network.error();

    qm::scripting::LuaEngineParts parts;
    parts.network = network->commands();
    parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    parts.live = std::make_shared<qm::feed::LiveDeckState>();
    auto handle = qm::scripting::create_lua_engine(std::move(parts));
    ASSERT_TRUE(handle) << handle.error();
    auto& lua = *(*handle)->engine->lua;

    auto dump = qm::test::Oscdump::start(kDumpPort);
    ASSERT_TRUE(dump.has_value());
    ASSERT_TRUE(dump->await_ready(
        [&] { EXPECT_EQ(qm::test::run_lua(lua, "sendOSCDest('127.0.0.1', 9000, '/probe')"), ""); }));

    ASSERT_EQ(qm::test::run_lua(lua, "sendOSCDest('127.0.0.1', 9000, '/x', 1, 2.5, 's', true)"), "");
    EXPECT_EQ(dump->next(), "/x ifsi 1 2.500000 \"s\" 1");
    network->stop();
}

TEST(LuaOscPeer, TrackMetadataRunsOnMetaWhoseResolumeCallReachesOscdump)
{
    qm::net::NetworkThreadConfig config;
    config.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    config.make_services = osc_services;
    auto network = qm::net::start_network_thread(std::move(config));
    ASSERT_TRUE(network) << network.error();

    qm::scripting::LuaEngineParts parts;
    parts.network = network->commands();
    parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    parts.live = std::make_shared<qm::feed::LiveDeckState>();
    parts.modules = qm::scripting::builtin_lua_modules();
    auto handle = qm::scripting::create_lua_engine(std::move(parts));
    ASSERT_TRUE(handle) << handle.error();
    auto& lua = *(*handle)->engine->lua;
    ASSERT_EQ(qm::test::run_lua(lua, "function onMeta(deck, title) if title == 'Go' then "
                                     "resolume.triggerClip(deck + 1, 5) end end"),
              "");

    // Resolume's default input port, which resolume targets until setTarget.
    auto dump = qm::test::Oscdump::start(7000);
    ASSERT_TRUE(dump.has_value());
    ASSERT_TRUE(dump->await_ready(
        [&] { EXPECT_EQ(qm::test::run_lua(lua, "sendOSCDest('127.0.0.1', 7000, '/probe')"), ""); }));

    // The processing thread's listener, as start-up registers it.
    qm::scripting::ScriptFeedEvents feed(
        std::make_shared<qm::scripting::ScriptEventChannel>((*handle)->events));
    feed.on_track_changed({1, "Go", "Artist", "Album"});
    EXPECT_EQ(dump->next(std::chrono::milliseconds(3000)), "/composition/layers/2/clips/5/connect i 1");
    network->stop();
}

} // namespace
