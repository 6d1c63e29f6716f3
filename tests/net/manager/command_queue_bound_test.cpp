// The network manager's command queue is bounded per kind of command: per-frame outputs are dropped
// once the network thread is far behind, settings use a reserve, the stops and the shutdown always go
// in; every drop is logged, rate-limited. The commands are posted as the services' senders post them.
#include "net/artnet/artnet_commands.hpp"
#include "net/manager/network_manager.hpp"
#include "net/osc/osc_commands.hpp"
#include "support/log_capture.hpp"
#include "web/web_commands.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {

namespace nc = qm::net_command;

TEST(NetCommandQueue, PerFrameOutputsAreDroppedAtTheBoundAndTheShutdownStillGoesIn)
{
    qm::test::LogCapture log({spdlog::default_logger()});
    boost::asio::io_context io; // never run: the network thread is stuck
    auto [poster, receiver] = qm::net::make_net_command_queue(io.get_executor());
    const auto web_feed = qm::web::make_feed_poster(poster, qm::web::kService);
    const auto artnet = qm::artnet::make_output_poster(poster);
    const auto osc = qm::osc::make_output_poster(poster);
    const auto web_server = qm::web::make_web_server_poster(poster);
    const auto limits = qm::default_queue_limits<qm::NetCommand>();
    for (std::size_t i = 0; i < limits.capacity; ++i) {
        ASSERT_FALSE(web_feed->post(qm::web::LiveTimecode{0, 0, 1, static_cast<std::uint8_t>(i % 25), 25.0}));
    }
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(artnet->post(qm::artnet::SendArtTimecode{0, 0, 1, 2, 25.0}));
    }
    EXPECT_EQ(receiver.size(), limits.capacity);
    // A setting goes into the reserve, a stop and the shutdown always.
    EXPECT_FALSE(osc->post(qm::osc::SetOscTarget{9000, "127.0.0.1"}));
    EXPECT_FALSE(web_server->post(qm::web::StopWebServer{}));
    EXPECT_FALSE(poster->post(nc::Shutdown{}));
    EXPECT_EQ(receiver.size(), limits.capacity + 3);
    EXPECT_EQ(poster->dropped(), 5000U);
    EXPECT_EQ(log.count_containing("warning The network command queue is full (8192 waiting): dropped 1"),
              1U);
    EXPECT_EQ(log.count_containing("is full"), 1U) << "one line for the whole flood";

    // A manager that has ended refuses everything, without an overflow line.
    poster->close();
    EXPECT_TRUE(poster->post(nc::Shutdown{}));
    EXPECT_EQ(poster->dropped(), 5000U);
}

TEST(NetCommandQueue, TheReserveForSettingsIsBoundedToo)
{
    qm::test::LogCapture log({spdlog::default_logger()});
    boost::asio::io_context io;
    auto [sender, receiver] = qm::net::make_queue<qm::NetCommand>(io.get_executor());
    auto poster = std::make_shared<qm::net::NetCommandPoster>(std::move(sender), qm::QueueLimits{2, 1});
    const auto web_feed = qm::web::make_feed_poster(poster, qm::web::kService);
    const auto artnet = qm::artnet::make_output_poster(poster);
    EXPECT_FALSE(web_feed->post(qm::web::FeedText{"a", 1, 0}));
    EXPECT_FALSE(web_feed->post(qm::web::FeedText{"b", 2, 0}));
    EXPECT_TRUE(web_feed->post(qm::web::FeedText{"c", 3, 0}));
    EXPECT_FALSE(artnet->post(qm::artnet::SetArtnetEnabled{true}));
    EXPECT_TRUE(artnet->post(qm::artnet::SetArtnetEnabled{false})); // the operator's setting: an error line
    EXPECT_FALSE(poster->post(nc::Shutdown{}));
    EXPECT_EQ(receiver.size(), 4U);
    EXPECT_EQ(log.count_containing("error Failed to queue the operator's data: The network command queue is "
                                   "full (3 waiting)"),
              1U);
}

} // namespace
