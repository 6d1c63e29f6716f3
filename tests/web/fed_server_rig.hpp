// The web server's and the sharing client's services on a network manager over the test's io_context,
// with fake servers that record their runs and feeds.
#pragma once

#include "net/manager/manager_fixture.hpp"
#include "net/manager/network_manager.hpp"
#include "sharing/sharing_commands.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_commands.hpp"
#include "web/web_service.hpp"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// A slow server parks its feed untouched and only waits for its shutdown; a consuming one records its
// feed per run and ends when the feed disconnects, as a real one does.
class FakeFedServers final : public web::WebServer,
                             public sharing::SharingClient,
                             public std::enable_shared_from_this<FakeFedServers>
{
  public:
    // Shared by both kinds of server, so a test can check the order of starts and ends across the
    // two.
    std::vector<std::string> events;
    int web_runs = 0;
    int sharing_runs = 0;
    // Read once when a run begins to serve; a change affects later runs, not one already going.
    bool consume_feeds = true;
    // Keyed by the run number, which starts at 1.
    std::map<int, std::vector<web::FeedMessage>> web_got;
    std::map<int, std::vector<web::FeedMessage>> sharing_got;
    // Holding the receiver keeps the queue connected. Were it destroyed, the sender would see the
    // feed go away.
    std::vector<net::QueueReceiver<web::FeedMessage>> parked_feeds;
    // Both readers belong to the latest sharing run and are empty before the first.
    std::optional<net::LatestValue<web::DeckTitleList>::Reader> titles;
    std::optional<net::LatestValue<std::optional<std::vector<std::uint8_t>>>::Reader> levels;
    std::string next_room_code = "11111111";

    boost::asio::awaitable<void> run(web::WebServerArgs args) override
    {
        // Numbered before the first suspension, so runs that overlap still get numbers of their
        // own.
        const int run = ++web_runs;
        events.push_back(fmt::format("web {} start {}", run, args.port));
        // The reference into the map is held across suspensions. That works because a std::map
        // leaves its elements in place when later runs add theirs.
        co_await serve("web", run, std::move(args.feed), std::move(args.shutdown), web_got[run]);
    }
    std::string load_or_create_room_code(bool regenerate) override
    {
        events.push_back(fmt::format("room code {}", regenerate));
        return next_room_code;
    }
    boost::asio::awaitable<void> run(sharing::SharingClientArgs args) override
    {
        const int run = ++sharing_runs;
        events.push_back(fmt::format("sharing {} start {}", run, args.room_code));
        titles.emplace(args.deck_titles);
        levels.emplace(args.fader_levels);
        co_await serve("sharing", run, std::move(args.feed), std::move(args.shutdown), sharing_got[run]);
    }

  private:
    boost::asio::awaitable<void> serve(const char* kind, int run, net::QueueReceiver<web::FeedMessage> feed,
                                       std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown,
                                       std::vector<web::FeedMessage>& got)
    {
        using namespace boost::asio::experimental::awaitable_operators;
        if (!consume_feeds) {
            parked_feeds.push_back(std::move(feed));
            co_await shutdown->receive();
            events.push_back(fmt::format("{} {} end", kind, run));
            co_return;
        }
        for (;;) {
            // Waits for whichever comes first and cancels the other wait. Index 0 is the shutdown,
            // index 1 the feed.
            auto first = co_await (shutdown->receive() || feed.receive());
            if (first.index() == 0) {
                events.push_back(fmt::format("{} {} end", kind, run));
                co_return;
            }
            // An empty result means that the feed's sending side is gone, as opposed to a message
            // having come.
            if (!std::get<1>(first)) {
                events.push_back(fmt::format("{} {} disconnected", kind, run));
                co_return;
            }
            got.push_back(std::move(*std::get<1>(first)));
        }
    }
};

class FedServers : public ::testing::Test
{
  protected:
    // Not called by SetUp, so a test can adjust the fake servers before the manager runs.
    void start()
    {
        auto [poster_, receiver] = net::make_net_command_queue(io.get_executor());
        poster = poster_;
        net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services = network_services;
        // Port 0 lets the system pick a free one, so tests running side by side do not collide.
        inputs.send_bind = {boost::asio::ip::address_v4::any(), 0};
        boost::asio::co_spawn(io, net::run_network_manager(std::move(inputs)), [](std::exception_ptr) {});
        web_server = web::make_web_server_poster(poster);
        web_feed = web::make_feed_poster(poster, web::kService);
        sharing_client = sharing::make_sharing_poster(poster);
        sharing_feed = web::make_feed_poster(poster, sharing::kService);
        settle();
    }
    template <typename Poster, typename Command> void post(Poster& to, Command command)
    {
        // A post hands the command back when it is not taken, so an empty result means success.
        // Settling afterwards lets the next check see the effect.
        ASSERT_FALSE(to->post(std::move(command)).has_value());
        settle();
    }
    // A feed command to both fed servers, web first.
    void post_feed(const web::FeedCommand& command)
    {
        ASSERT_FALSE(web_feed->post(command).has_value());
        ASSERT_FALSE(sharing_feed->post(command).has_value());
        settle();
    }
    void settle() { test::settle(io); }

    // Both services are built on the one `servers` object, which is why their events share a list.
    net::NetServiceList make_list()
    {
        net::NetServiceList list;
        list.add(web::make_service(servers));
        list.add(sharing::make_service(servers, room_code));
        return list;
    }

    // io first: it is destroyed last, after everything that holds its executor.
    boost::asio::io_context io;
    NetLogCapture logs;
    std::shared_ptr<FakeFedServers> servers = std::make_shared<FakeFedServers>();
    std::shared_ptr<sharing::RoomCodeCell> room_code = std::make_shared<sharing::RoomCodeCell>();
    // Members are initialised in the order of declaration: make_list() reads `servers` and
    // `room_code`, so both must stand above this line, and the two flags that read the list below
    // it.
    net::NetServiceList network_services = make_list();
    net::SharedFlag web_running = network_services.running(web::kService);
    net::SharedFlag sharing_running = network_services.running(sharing::kService);
    std::shared_ptr<net::NetCommandPoster> poster;
    std::shared_ptr<web::WebServerPoster> web_server;
    std::shared_ptr<web::FeedPoster> web_feed;
    std::shared_ptr<sharing::SharingPoster> sharing_client;
    std::shared_ptr<web::FeedPoster> sharing_feed;
};

} // namespace qm::test
