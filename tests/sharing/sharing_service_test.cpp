// The sharing client's service on the network manager beside the web server's: its restart and room
// code, the feeds each fed server's mode allows, the sharing feed's bound and the latest-value cells.
#include "web/fed_server_rig.hpp"

#include <gtest/gtest.h>

namespace qm::sharing {
namespace {

using test::FedServers;
using web::FeedMessage;
namespace fm = web::feed_message;

TEST_F(FedServers, SharingClientRestartDisconnectsTheOldFeedAndKeepsTheNewCode)
{
    start();
    post(sharing_client, SharingCommand{StopSkerrowlane{}}); // as a restart posts it while the client is off
    post(sharing_client, SharingCommand{StartSkerrowlane{false}});
    servers->next_room_code = "22222222";
    post(sharing_client, SharingCommand{StartSkerrowlane{true}});
    EXPECT_EQ(room_code->get(), "22222222");
    EXPECT_TRUE(sharing_running->load());
    EXPECT_EQ(servers->events,
              (std::vector<std::string>{"room code false", "sharing 1 start 11111111", "room code true",
                                        "sharing 2 start 22222222", "sharing 1 disconnected"}));
    EXPECT_EQ(logs.count(
                  "info StartSkerrowlane received (regenerate=true, prior_handler=true, prior_channel=true)"),
              1U);

    post(sharing_feed, web::FeedCommand{web::LiveTrackTexts{"a", "b"}});
    EXPECT_TRUE(servers->sharing_got[1].empty());
    EXPECT_EQ(servers->sharing_got[2].size(), 1U);

    post(sharing_client, SharingCommand{StopSkerrowlane{}});
    EXPECT_FALSE(sharing_running->load());
    EXPECT_EQ(servers->events.back(), "sharing 2 end");
}

TEST_F(FedServers, SharingFeedDropsWhenFullWebFeedForwards)
{
    servers->consume_feeds = false; // both services are too slow to take anything
    start();
    post(web_server, web::WebServerCommand{web::StartWebServer{1}});
    post(sharing_client, SharingCommand{StartSkerrowlane{false}});
    for (int i = 0; i < 300; ++i) {
        const web::FeedCommand timecode = web::LiveTimecode{0, 0, 0, static_cast<std::uint8_t>(i % 30), 25.0};
        ASSERT_FALSE(web_feed->post(timecode));
        ASSERT_FALSE(sharing_feed->post(timecode));
    }
    settle();
    auto& web = servers->parked_feeds.at(0);
    auto& sharing = servers->parked_feeds.at(1);
    EXPECT_EQ(web.size(), 300U);
    EXPECT_EQ(sharing.size(), web::kSharingFeedCapacity);
    // The first 256 are kept, in order; the rest were dropped.
    for (int i = 0; i < 256; ++i) {
        auto message = sharing.try_receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(std::get<fm::LiveTimecode>(*message).frames, i % 30);
    }
    auto first = web.try_receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, FeedMessage(fm::LiveTimecode{0, 0, 0, 0, 25.0F}));
}

TEST_F(FedServers, FeedsGetTheKindsTheirModesAllow)
{
    start();
    post(web_server, web::WebServerCommand{web::StartWebServer{1}});
    post(sharing_client, SharingCommand{StartSkerrowlane{false}});
    auto& web = servers->web_got[1];
    auto& sharing = servers->sharing_got[1];
    const web::DeckTimecode deck{2, 0, 1, 2, 3, 25.0F, 62.0, 100.0, "Song"};

    post_feed(deck); // both modes Big Display: neither feed
    post(web_server, web::WebServerCommand{web::SetWebViewerMode{0}});
    post(sharing_client, SharingCommand{SetSkerrowlaneMode{0}});
    EXPECT_EQ(web.size(), 0U);
    EXPECT_EQ(sharing.size(), 0U);

    post(web_server, web::WebServerCommand{web::SetWebViewerMode{1}}); // a change: one mode message
    post(web_server, web::WebServerCommand{web::SetWebViewerMode{1}});
    post_feed(deck);
    post(web_server, web::WebServerCommand{web::WebChat{{7, 8}}});
    post_feed(web::LiveTrackTexts{"Title", "Artist"});
    post_feed(web::FeedText{"t", 5, 1});
    EXPECT_EQ(web, (std::vector<FeedMessage>{fm::Mode{1},
                                             fm::DeckTimecode{2, 0, 1, 2, 3, 25.0F, 62.0, 100.0, "Song"},
                                             fm::ChatDatagram{{7, 8}}, fm::Text{"t", 5, 1}}));
    EXPECT_EQ(sharing,
              (std::vector<FeedMessage>{fm::LiveTrackTexts{"Title", "Artist"}, fm::Text{"t", 5, 1}}));

    post(sharing_client, SharingCommand{SetSkerrowlaneMode{1}});
    post(sharing_client, SharingCommand{SetSkerrowlaneRole{1}});
    post_feed(deck);
    ASSERT_EQ(sharing.size(), 4U);
    EXPECT_EQ(sharing[2], FeedMessage(fm::Mode{1}));
    EXPECT_EQ(std::get<fm::DeckTimecode>(sharing[3]).title, "Song");
}

TEST_F(FedServers, LatestValueCellsWakeTheirReadersOnlyOnChange)
{
    start();
    post(sharing_client, SharingCommand{StartSkerrowlane{false}});
    ASSERT_TRUE(servers->titles && servers->levels);
    int title_wakes = 0;
    int level_wakes = 0;
    boost::asio::co_spawn(
        io,
        [&, reader = *servers->titles]() mutable -> boost::asio::awaitable<void> {
            for (;;) {
                const bool changed = co_await reader.changed();
                if (!changed) {
                    co_return;
                }
                ++title_wakes;
            }
        },
        boost::asio::detached);
    boost::asio::co_spawn(
        io,
        [&, reader = *servers->levels]() mutable -> boost::asio::awaitable<void> {
            for (;;) {
                const bool changed = co_await reader.changed();
                if (!changed) {
                    co_return;
                }
                ++level_wakes;
            }
        },
        boost::asio::detached);
    settle();

    web::DeckTitleList titles{};
    post_feed(web::DeckTitles{titles}); // equal to the start value
    EXPECT_EQ(title_wakes, 0);
    titles[2] = "Third";
    post_feed(web::DeckTitles{titles});
    EXPECT_EQ(title_wakes, 1);
    EXPECT_EQ(servers->titles->peek()[2], "Third");
    post_feed(web::DeckTitles{titles});
    EXPECT_EQ(title_wakes, 1);

    post_feed(web::FaderLevels{{1, 2, 3}});
    EXPECT_EQ(level_wakes, 1);
    EXPECT_EQ(servers->levels->peek(), (std::optional<std::vector<std::uint8_t>>{{1, 2, 3}}));
}

} // namespace
} // namespace qm::sharing
