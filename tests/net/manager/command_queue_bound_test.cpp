// The network manager's command queue is bounded per kind of command: per-frame outputs are dropped
// once the network thread is far behind, settings use a reserve, the stops and the shutdown always go
// in; every drop is logged, rate-limited.
#include "net/manager/feed_server.hpp"
#include "net/manager/network_manager.hpp"
#include "support/log_capture.hpp"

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
    const auto limits = qm::default_queue_limits<qm::NetCommand>();
    for (std::size_t i = 0; i < limits.capacity; ++i) {
        ASSERT_FALSE(poster->post(nc::LiveTimecode{0, 0, 1, static_cast<std::uint8_t>(i % 25), 25.0}));
    }
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(poster->post(nc::SendArtTimecode{0, 0, 1, 2, 25.0}));
    }
    EXPECT_EQ(receiver.size(), limits.capacity);
    // A setting goes into the reserve, a stop and the shutdown always.
    EXPECT_FALSE(poster->post(nc::SetOscTarget{9000, "127.0.0.1"}));
    EXPECT_FALSE(poster->post(nc::StopWebServer{}));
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
    qm::net::NetCommandPoster poster(std::move(sender), qm::QueueLimits{2, 1});
    EXPECT_FALSE(poster.post(nc::FeedText{"a", 1, 0}));
    EXPECT_FALSE(poster.post(nc::FeedText{"b", 2, 0}));
    EXPECT_TRUE(poster.post(nc::FeedText{"c", 3, 0}));
    EXPECT_FALSE(poster.post(nc::SetArtnetEnabled{true}));
    EXPECT_TRUE(poster.post(nc::SetArtnetEnabled{false})); // the operator's setting: an error line
    EXPECT_FALSE(poster.post(nc::Shutdown{}));
    EXPECT_EQ(receiver.size(), 4U);
    EXPECT_EQ(log.count_containing("error Failed to queue the operator's data: The network command queue is "
                                   "full (3 waiting)"),
              1U);
}

TEST(FedServerQueue, IsBoundedByDefaultAndWarnsOnceForAFlood)
{
    qm::test::LogCapture log({spdlog::default_logger()});
    boost::asio::io_context io;
    qm::net::FeedServerSlot slot;
    slot.attach(io.get_executor());
    auto feed = slot.open_feed();
    for (std::size_t i = 0; i < qm::net::FeedServerSlot::kDefaultFeedCapacity + 100; ++i) {
        slot.send(qm::net::feed_message::Mode{1});
    }
    EXPECT_EQ(feed.size(), qm::net::FeedServerSlot::kDefaultFeedCapacity);
    EXPECT_EQ(log.count_containing("A fed server's queue is full (4096 waiting)"), 1U);
}

} // namespace
