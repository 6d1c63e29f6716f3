// The web server's service on the network manager: its start, stop and chat through its own commands,
// and the fed server's bounded queue.
#include "web/fed_server_rig.hpp"
#include "web/feed_server.hpp"

#include <gtest/gtest.h>

namespace qm::web {
namespace {

using test::FedServers;

TEST_F(FedServers, WebServerStopWhileIdleLeavesNoStaleShutdown)
{
    start();
    post(web_server, WebServerCommand{StopWebServer{}});
    EXPECT_FALSE(web_running->load());
    post(web_server, WebServerCommand{StartWebServer{8443}});
    EXPECT_TRUE(web_running->load());
    EXPECT_EQ(servers->events, (std::vector<std::string>{"web 1 start 8443"})); // still running
    post(web_server, WebServerCommand{WebChat{{1}}});
    post(web_server, WebServerCommand{StopWebServer{}});
    EXPECT_EQ(servers->events.back(), "web 1 end");
    EXPECT_FALSE(web_running->load());
    post(web_server, WebServerCommand{WebChat{{2}}}); // the feed went with the server
    EXPECT_EQ(servers->web_got[1], (std::vector<FeedMessage>{feed_message::ChatDatagram{{1}}}));
}

TEST(FedServerQueue, IsBoundedByDefaultAndWarnsOnceForAFlood)
{
    test::LogCapture log({spdlog::default_logger()});
    boost::asio::io_context io;
    FeedServerSlot slot;
    slot.attach(io.get_executor());
    auto feed = slot.open_feed();
    for (std::size_t i = 0; i < FeedServerSlot::kDefaultFeedCapacity + 100; ++i) {
        slot.send(feed_message::Mode{1});
    }
    EXPECT_EQ(feed.size(), FeedServerSlot::kDefaultFeedCapacity);
    EXPECT_EQ(log.count_containing("A fed server's queue is full (4096 waiting)"), 1U);
}

} // namespace
} // namespace qm::web
