// Tests of the network manager's command loop: task slots, feeds, cells, services and its end.
#include "net/manager/manager_fixture.hpp"

#include "net/artnet/artnet_services.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/link/link_service.hpp"
#include "net/manager/network_manager.hpp"
#include "net/manager/task_handle.hpp"
#include "net/osc/osc_services.hpp"
#include "net/sacn/sacn_services.hpp"
#include "net/support/support_service.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_service.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <fstream>
#include <map>
#include <numeric>

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace nc = qm::net_command;
using namespace std::chrono_literals;
using qm::NetCommand;
using qm::net::FeedMessage;
using qm::net::QueueReceiver;
using qm::net::Unit;

namespace {

class FakeLink final : public qm::link::LinkSession
{
  public:
    explicit FakeLink(std::vector<std::string>& events) : events_(events) {}
    asio::awaitable<void> disable() override
    {
        events_.push_back("link disabled");
        co_return;
    }
    void set_tempo(double beat, double bpm) override
    {
        events_.push_back(fmt::format("tempo {} {}", beat, bpm));
    }

  private:
    std::vector<std::string>& events_;
};

// The show-control outputs as one service that records each command.
class FakeOutputs final : public qm::net::NetService
{
  public:
    explicit FakeOutputs(std::vector<std::string>& events) : events_(events) {}
    std::string_view name() const override { return "fake outputs"; }
    std::vector<std::size_t> handled() const override
    {
        return qm::net::net_command_indices<nc::SendOsc, nc::SendOscTo, nc::SendArtTimecode, nc::SendArtDmx,
                                            nc::SetOscTarget, nc::SetArtnetBindAddress, nc::SetArtnetEnabled,
                                            nc::SetMa3Command, nc::Ma3Bpm, nc::SetMa3Target,
                                            nc::SetMa3Address, nc::SetMa3Enabled>();
    }
    void attach(const qm::net::NetServiceContext&) override {}
    asio::awaitable<void> handle(NetCommand command) override
    {
        events_.push_back(std::visit([](const auto& c) { return text(c); }, command));
        co_return;
    }

  private:
    static std::string text(const nc::SendOsc&) { return "send_osc"; }
    static std::string text(const nc::SendOscTo& c) { return fmt::format("send_osc_to {}", c.port); }
    static std::string text(const nc::SendArtTimecode& c) { return fmt::format("art_timecode {}", c.frames); }
    static std::string text(const nc::SendArtDmx& c) { return fmt::format("art_dmx {}", c.value); }
    // Used as a marker: records what the listener slots look like when the command is handled.
    static std::string text(const nc::SetOscTarget& c) { return fmt::format("marker {}", c.port); }
    static std::string text(const nc::SetArtnetBindAddress& c) { return "artnet_bind " + c.address; }
    static std::string text(const nc::SetArtnetEnabled& c) { return fmt::format("artnet_on {}", c.enabled); }
    static std::string text(const nc::SetMa3Command& c) { return "ma3_command " + c.template_text; }
    static std::string text(const nc::Ma3Bpm& c) { return fmt::format("ma3_bpm {}", c.bpm); }
    static std::string text(const nc::SetMa3Target& c) { return fmt::format("ma3_target {}", c.port); }
    static std::string text(const nc::SetMa3Address& c) { return "ma3_address " + c.address; }
    static std::string text(const nc::SetMa3Enabled& c) { return fmt::format("ma3_on {}", c.enabled); }
    template <typename Other> static std::string text(const Other&) { return "unexpected"; }

    std::vector<std::string>& events_;
};

// Services that record what the manager asks of them. A listener ends a few loop turns after its
// stop signal, so a stop that did not await the end would be seen.
class FakeServices final : public qm::sacn::Sacn,
                           public qm::tcnet::TcnetMaster,
                           public qm::web::WebServer,
                           public qm::sharing::SharingClient,
                           public qm::link::Link,
                           public qm::support::SupportDesk,
                           public std::enable_shared_from_this<FakeServices>
{
  public:
    std::vector<std::string> events;
    int listener_runs = 0;
    int tcnet_runs = 0;
    int web_runs = 0;
    int sharing_runs = 0;
    bool link_start_throws = false;
    // A consuming server records its feed per run and ends when the feed disconnects, as a real
    // one does; a slow one parks its feed untouched and only waits for its shutdown.
    bool consume_feeds = true;
    std::map<int, std::vector<FeedMessage>> web_got;
    std::map<int, std::vector<FeedMessage>> sharing_got;
    std::vector<QueueReceiver<FeedMessage>> parked_feeds;
    std::optional<qm::net::LatestValue<qm::net::DeckTitleList>::Reader> titles;
    std::optional<qm::net::LatestValue<std::optional<std::vector<std::uint8_t>>>::Reader> levels;
    std::vector<qm::SacnCommand> sacn;
    std::vector<qm::support::FeedbackRecord> feedback;
    std::string next_room_code = "11111111";

    // Every service the manager runs, in the build's registration order, over these fakes.
    qm::net::NetServiceList list(const std::shared_ptr<qm::net::RoomCodeCell>& room_code)
    {
        auto self = shared_from_this();
        qm::net::NetServiceList list;
        list.add(
            qm::brv::make_feed_listener_service([self](nc::StartBrvListener c, qm::net::ListenerArgs args) {
                return self->listener("brv", c.port, std::move(args));
            }));
        list.add(qm::osc::make_listener_service([self](nc::StartOscListener c, qm::net::ListenerArgs args) {
            return self->listener("osc", c.port, std::move(args));
        }));
        list.add(qm::artnet::make_control_listener_service(
            [self](nc::StartArtnetListener c, qm::net::ListenerArgs args) {
                return self->listener("artnet", c.universe, std::move(args));
            }));
        list.add(qm::sacn::make_control_listener_service(self));
        list.add(std::make_shared<qm::sacn::SacnSenderService>(self));
        list.add(std::make_shared<FakeOutputs>(events));
        list.add(qm::web::make_service(self));
        list.add(qm::sharing::make_service(self, room_code));
        list.add(qm::link::make_service(self));
        list.add(qm::tcnet::make_service(self));
        list.add(qm::support::make_service(self));
        return list;
    }

    asio::awaitable<void> control_listener(nc::StartSacnListener c, qm::net::ListenerArgs args) override
    {
        co_await listener("sacn", c.universe, std::move(args));
    }
    asio::awaitable<void> run(std::string bind, qm::tcnet::MasterRun run) override
    {
        const int n = ++tcnet_runs;
        events.push_back(fmt::format("tcnet {} start {}", n, bind));
        run.started();
        co_await run.stop->receive();
        events.push_back(fmt::format("tcnet {} end", n));
    }
    asio::awaitable<void> run(qm::web::WebServerArgs args) override
    {
        const int run = ++web_runs;
        events.push_back(fmt::format("web {} start {}", run, args.port));
        co_await serve("web", run, std::move(args.feed), std::move(args.shutdown), web_got[run]);
    }
    std::string load_or_create_room_code(bool regenerate) override
    {
        events.push_back(fmt::format("room code {}", regenerate));
        return next_room_code;
    }
    asio::awaitable<void> run(qm::sharing::SharingClientArgs args) override
    {
        const int run = ++sharing_runs;
        events.push_back(fmt::format("sharing {} start {}", run, args.room_code));
        titles.emplace(args.deck_titles);
        levels.emplace(args.fader_levels);
        co_await serve("sharing", run, std::move(args.feed), std::move(args.shutdown), sharing_got[run]);
    }
    asio::awaitable<std::unique_ptr<qm::link::LinkSession>> start() override
    {
        events.push_back("link start");
        if (link_start_throws) {
            throw std::runtime_error("address in use");
        }
        co_return std::make_unique<FakeLink>(events);
    }
    asio::awaitable<void> sender(QueueReceiver<qm::SacnCommand> commands) override
    {
        for (;;) {
            auto command = co_await commands.receive();
            if (!command) {
                co_return;
            }
            sacn.push_back(std::move(*command));
        }
    }
    asio::awaitable<void> submit_feedback(qm::support::FeedbackRecord record) override
    {
        feedback.push_back(std::move(record));
        co_return;
    }
    asio::awaitable<void> resend_saved_feedback() override { co_return; }
    asio::awaitable<void> download_support_client() override { co_return; }

  private:
    asio::awaitable<void> serve(const char* kind, int run, QueueReceiver<FeedMessage> feed,
                                std::shared_ptr<QueueReceiver<Unit>> shutdown, std::vector<FeedMessage>& got)
    {
        using namespace boost::asio::experimental::awaitable_operators;
        if (!consume_feeds) {
            parked_feeds.push_back(std::move(feed));
            co_await shutdown->receive();
            events.push_back(fmt::format("{} {} end", kind, run));
            co_return;
        }
        for (;;) {
            auto first = co_await (shutdown->receive() || feed.receive());
            if (first.index() == 0) {
                events.push_back(fmt::format("{} {} end", kind, run));
                co_return;
            }
            if (!std::get<1>(first)) {
                events.push_back(fmt::format("{} {} disconnected", kind, run));
                co_return;
            }
            got.push_back(std::move(*std::get<1>(first)));
        }
    }

    // Binds at once (its start line is logged), then runs until told to stop.
    asio::awaitable<void> listener(const char* kind, int arg, qm::net::ListenerArgs args)
    {
        const int run = ++listener_runs;
        events.push_back(fmt::format("{} {} start {}", kind, run, arg));
        args.started();
        co_await args.stop.wait();
        co_await qm::test::yield_times(5);
        events.push_back(fmt::format("{} {} end", kind, run));
    }
};

// The services' running flags under the names the tests read.
struct RunningFlags
{
    explicit RunningFlags(const qm::net::NetServiceList& list)
        : brv_listener_running(list.running(qm::brv::kFeedListenerService)),
          osc_listener_running(list.running(qm::osc::kListenerService)),
          artnet_listener_running(list.running(qm::artnet::kControlListenerService)),
          sacn_listener_running(list.running(qm::sacn::kControlListenerService)),
          tcnet_running(list.running(qm::tcnet::kService)),
          web_server_running(list.running(qm::web::kService)),
          skerrowlane_running(list.running(qm::sharing::kService))
    {
    }
    qm::net::SharedFlag brv_listener_running;
    qm::net::SharedFlag osc_listener_running;
    qm::net::SharedFlag artnet_listener_running;
    qm::net::SharedFlag sacn_listener_running;
    qm::net::SharedFlag tcnet_running;
    qm::net::SharedFlag web_server_running;
    qm::net::SharedFlag skerrowlane_running;
};

class Manager : public ::testing::Test
{
  protected:
    void start(asio::ip::udp::endpoint bind = {asio::ip::address_v4::any(), 0})
    {
        auto [poster_, receiver] = qm::net::make_net_command_queue(io.get_executor());
        poster = poster_;
        qm::net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services = network_services;
        inputs.send_bind = bind;
        asio::co_spawn(io, qm::net::run_network_manager(std::move(inputs)),
                       [this](std::exception_ptr) { ended = true; });
        settle();
    }

    void post(NetCommand command)
    {
        ASSERT_FALSE(poster->post(std::move(command)).has_value());
        settle();
    }

    void settle() { qm::test::settle(io); }

    std::vector<std::string> events_since(std::size_t from) const
    {
        return {services->events.begin() + static_cast<std::ptrdiff_t>(from), services->events.end()};
    }

    // io first: it is destroyed last, after everything that holds its executor.
    asio::io_context io;
    qm::test::NetLogCapture logs;
    qm::io::ManualClock clock;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::shared_ptr<qm::net::RoomCodeCell> room_code = std::make_shared<qm::net::RoomCodeCell>();
    qm::net::NetServiceList network_services = services->list(room_code);
    RunningFlags flags{network_services};
    std::optional<fs::path> config_dir;
    std::shared_ptr<qm::net::NetCommandPoster> poster;
    bool ended = false;
};

// --- listener slots ---

TEST_F(Manager, ListenerStartReplaceAndStop)
{
    start();
    post(nc::StartOscListener{9000, "0.0.0.0"});
    EXPECT_TRUE(flags.osc_listener_running->load());
    EXPECT_EQ(services->events, (std::vector<std::string>{"osc 1 start 9000"}));
    EXPECT_EQ(logs.count("info Starting OSC Listener (0.0.0.0:9000 requested)"), 1U);

    // A start without a stop replaces the task: the old one ends by itself, the new one runs.
    post(nc::StartOscListener{9001, "0.0.0.0"});
    EXPECT_EQ(events_since(1), (std::vector<std::string>{"osc 2 start 9001", "osc 1 end"}));
    EXPECT_TRUE(flags.osc_listener_running->load());

    // The stop awaits the end: the marker posted after it sees the task gone and the flag cleared.
    ASSERT_FALSE(poster->post(nc::StopOscListener{}));
    ASSERT_FALSE(poster->post(nc::SetOscTarget{1, "x"}));
    settle();
    EXPECT_EQ(events_since(3), (std::vector<std::string>{"osc 2 end", "marker 1"}));
    EXPECT_FALSE(flags.osc_listener_running->load());
}

TEST_F(Manager, EveryListenerSlotFollowsItsFlag)
{
    struct Case
    {
        NetCommand start;
        NetCommand stop;
        qm::net::SharedFlag RunningFlags::*flag;
        const char* kind;
        const char* stop_line; // the INFO line of the stop, when there is one
    };
    const std::vector<Case> cases{
        {nc::StartBrvListener{qm::MulticastMode::Listen, 3650, "127.0.0.1"}, nc::StopBrvListener{},
         &RunningFlags::brv_listener_running, "brv", "info Stopping BRV Listener"},
        {nc::StartOscListener{9000, "0.0.0.0"}, nc::StopOscListener{}, &RunningFlags::osc_listener_running,
         "osc", nullptr},
        {nc::StartArtnetListener{0, 7, 1, "0.0.0.0"}, nc::StopArtnetListener{},
         &RunningFlags::artnet_listener_running, "artnet", nullptr},
        {nc::StartSacnListener{8, 1, "0.0.0.0"}, nc::StopSacnListener{}, &RunningFlags::sacn_listener_running,
         "sacn", nullptr},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto& flag = flags.*(c.flag);
        const std::size_t lines = logs.lines().size();
        // Stopping what does not run only clears the flag, and logs nothing.
        flag->store(true);
        post(c.stop);
        EXPECT_FALSE(flag->load());
        EXPECT_EQ(logs.lines().size(), lines);

        const std::size_t from = services->events.size();
        post(c.start);
        EXPECT_TRUE(flag->load());
        post(c.stop);
        EXPECT_FALSE(flag->load());
        ASSERT_EQ(events_since(from).size(), 2U);
        EXPECT_EQ(events_since(from)[1].find(c.kind), 0U);
        if (c.stop_line != nullptr) {
            EXPECT_EQ(logs.count(c.stop_line), 1U);
        }
    }
    EXPECT_EQ(logs.count("info Started BRV Listener on 127.0.0.1:3650 (multicast Listen)"), 1U);
    EXPECT_EQ(
        logs.count("info Starting Artnet Listener (0.0.0.0 requested, subnet 0, universe 7, channel 1)"), 1U);
    EXPECT_EQ(logs.count("info Starting sACN Listener (0.0.0.0 requested, universe 8, channel 1)"), 1U);
}

// --- the end of the manager ---

TEST_F(Manager, ShutdownStopsListenersLeavesFlagsAndRefusesLaterPosts)
{
    start();
    post(nc::StartBrvListener{qm::MulticastMode::Off, 3650, ""});
    post(nc::StartSacnListener{1, 1, ""});
    post(nc::Shutdown{});
    EXPECT_TRUE(ended);
    EXPECT_EQ(events_since(2), (std::vector<std::string>{"brv 1 end", "sacn 2 end"}));
    EXPECT_TRUE(flags.brv_listener_running->load());
    EXPECT_TRUE(flags.sacn_listener_running->load());

    auto refused = poster->post(nc::SendUdp{1234, std::nullopt, "127.0.0.1", {1, 2}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(std::get<nc::SendUdp>(*refused).payload, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(Manager, LastSenderGoneEndsTheLoop)
{
    start();
    post(nc::StartOscListener{9000, ""});
    poster.reset();
    settle();
    EXPECT_TRUE(ended);
    // The listener's stop channel went with the manager's state: it ended by itself.
    EXPECT_EQ(services->events.back(), "osc 1 end");
}

TEST_F(Manager, UnbindableSendSocketEndsTheManagerAtOnce)
{
    start(asio::ip::udp::endpoint(asio::ip::make_address_v4("192.0.2.1"), 0));
    EXPECT_TRUE(ended);
    EXPECT_EQ(logs.count_containing(
                  "error Failed to bind UDP socket for sending, network features will be unavailable: "),
              1U);
    EXPECT_TRUE(poster->post(nc::StartOscListener{9000, ""}).has_value());
    settle();
    EXPECT_TRUE(services->events.empty());
    EXPECT_FALSE(flags.osc_listener_running->load());
}

// --- TCNet, web server and sharing client ---

TEST_F(Manager, TcnetStopWhileIdleThenStartRunsNormally)
{
    start();
    post(nc::StopTcnet{});
    post(nc::StopTcnet{});
    EXPECT_FALSE(flags.tcnet_running->load());
    post(nc::StartTcnet{"127.0.0.1"});
    EXPECT_TRUE(flags.tcnet_running->load());
    EXPECT_EQ(services->events, (std::vector<std::string>{"tcnet 1 start 127.0.0.1"}));
    EXPECT_EQ(logs.count("info Started TCNet master on 127.0.0.1"), 1U);

    post(nc::StartTcnet{"127.0.0.2"}); // a running master is stopped and awaited first
    post(nc::StopTcnet{});
    EXPECT_EQ(services->events, (std::vector<std::string>{"tcnet 1 start 127.0.0.1", "tcnet 1 end",
                                                          "tcnet 2 start 127.0.0.2", "tcnet 2 end"}));
    EXPECT_EQ(logs.count("info Stopping TCNet"), 1U);
    EXPECT_FALSE(flags.tcnet_running->load());
}

TEST_F(Manager, WebServerStopWhileIdleLeavesNoStaleShutdown)
{
    start();
    post(nc::StopWebServer{});
    EXPECT_FALSE(flags.web_server_running->load());
    post(nc::StartWebServer{8443});
    EXPECT_TRUE(flags.web_server_running->load());
    EXPECT_EQ(services->events, (std::vector<std::string>{"web 1 start 8443"})); // still running
    post(nc::WebChat{{1}});
    post(nc::StopWebServer{});
    EXPECT_EQ(services->events.back(), "web 1 end");
    EXPECT_FALSE(flags.web_server_running->load());
    post(nc::WebChat{{2}}); // the feed went with the server
    EXPECT_EQ(services->web_got[1], (std::vector<FeedMessage>{qm::net::feed_message::ChatDatagram{{1}}}));
}

TEST_F(Manager, SharingClientRestartDisconnectsTheOldFeedAndKeepsTheNewCode)
{
    start();
    post(nc::StopSkerrowlane{}); // as a restart posts it while the client is off
    post(nc::StartSkerrowlane{false});
    services->next_room_code = "22222222";
    post(nc::StartSkerrowlane{true});
    EXPECT_EQ(room_code->get(), "22222222");
    EXPECT_TRUE(flags.skerrowlane_running->load());
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"room code false", "sharing 1 start 11111111", "room code true",
                                        "sharing 2 start 22222222", "sharing 1 disconnected"}));
    EXPECT_EQ(logs.count(
                  "info StartSkerrowlane received (regenerate=true, prior_handler=true, prior_channel=true)"),
              1U);

    post(nc::LiveTrackTexts{"a", "b"});
    EXPECT_TRUE(services->sharing_got[1].empty());
    EXPECT_EQ(services->sharing_got[2].size(), 1U);

    post(nc::StopSkerrowlane{});
    EXPECT_FALSE(flags.skerrowlane_running->load());
    EXPECT_EQ(services->events.back(), "sharing 2 end");
}

// --- feeds and cells ---

TEST_F(Manager, SharingFeedDropsWhenFullWebFeedForwards)
{
    services->consume_feeds = false; // both services are too slow to take anything
    start();
    post(nc::StartWebServer{1});
    post(nc::StartSkerrowlane{false});
    for (int i = 0; i < 300; ++i) {
        ASSERT_FALSE(poster->post(nc::LiveTimecode{0, 0, 0, static_cast<std::uint8_t>(i % 30), 25.0}));
    }
    settle();
    auto& web = services->parked_feeds.at(0);
    auto& sharing = services->parked_feeds.at(1);
    EXPECT_EQ(web.size(), 300U);
    EXPECT_EQ(sharing.size(), qm::net::kSharingFeedCapacity);
    // The first 256 are kept, in order; the rest were dropped.
    for (int i = 0; i < 256; ++i) {
        auto message = sharing.try_receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(std::get<qm::net::feed_message::LiveTimecode>(*message).frames, i % 30);
    }
    auto first = web.try_receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, FeedMessage(qm::net::feed_message::LiveTimecode{0, 0, 0, 0, 25.0F}));
}

TEST_F(Manager, FeedsGetTheKindsTheirModesAllow)
{
    start();
    post(nc::StartWebServer{1});
    post(nc::StartSkerrowlane{false});
    auto& web = services->web_got[1];
    auto& sharing = services->sharing_got[1];
    const nc::DeckTimecode deck{2, 0, 1, 2, 3, 25.0F, 62.0, 100.0, "Song"};

    post(deck); // both modes Big Display: neither feed
    post(nc::SetWebViewerMode{0});
    post(nc::SetSkerrowlaneMode{0});
    EXPECT_EQ(web.size(), 0U);
    EXPECT_EQ(sharing.size(), 0U);

    post(nc::SetWebViewerMode{1}); // a change: one mode message
    post(nc::SetWebViewerMode{1});
    post(deck);
    post(nc::WebChat{{7, 8}});
    post(nc::LiveTrackTexts{"Title", "Artist"});
    post(nc::FeedText{"t", 5, 1});
    namespace fm = qm::net::feed_message;
    EXPECT_EQ(web, (std::vector<FeedMessage>{fm::Mode{1},
                                             fm::DeckTimecode{2, 0, 1, 2, 3, 25.0F, 62.0, 100.0, "Song"},
                                             fm::ChatDatagram{{7, 8}}, fm::Text{"t", 5, 1}}));
    EXPECT_EQ(sharing,
              (std::vector<FeedMessage>{fm::LiveTrackTexts{"Title", "Artist"}, fm::Text{"t", 5, 1}}));

    post(nc::SetSkerrowlaneMode{1});
    post(nc::SetSkerrowlaneRole{1});
    post(deck);
    ASSERT_EQ(sharing.size(), 4U);
    EXPECT_EQ(sharing[2], FeedMessage(fm::Mode{1}));
    EXPECT_EQ(std::get<fm::DeckTimecode>(sharing[3]).title, "Song");
}

TEST_F(Manager, LatestValueCellsWakeTheirReadersOnlyOnChange)
{
    start();
    post(nc::StartSkerrowlane{false});
    ASSERT_TRUE(services->titles && services->levels);
    int title_wakes = 0;
    int level_wakes = 0;
    asio::co_spawn(
        io,
        [&, reader = *services->titles]() mutable -> asio::awaitable<void> {
            for (;;) {
                const bool changed = co_await reader.changed();
                if (!changed) {
                    co_return;
                }
                ++title_wakes;
            }
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&, reader = *services->levels]() mutable -> asio::awaitable<void> {
            for (;;) {
                const bool changed = co_await reader.changed();
                if (!changed) {
                    co_return;
                }
                ++level_wakes;
            }
        },
        asio::detached);
    settle();

    qm::net::DeckTitleList titles{};
    post(nc::DeckTitles{titles}); // equal to the start value
    EXPECT_EQ(title_wakes, 0);
    titles[2] = "Third";
    post(nc::DeckTitles{titles});
    EXPECT_EQ(title_wakes, 1);
    EXPECT_EQ(services->titles->peek()[2], "Third");
    post(nc::DeckTitles{titles});
    EXPECT_EQ(title_wakes, 1);

    post(nc::FaderLevels{{1, 2, 3}});
    EXPECT_EQ(level_wakes, 1);
    EXPECT_EQ(services->levels->peek(), (std::optional<std::vector<std::uint8_t>>{{1, 2, 3}}));
}

// --- Link, outputs, sACN and feedback services ---

TEST_F(Manager, LinkStartFailureIsLoggedAndTempoThenDoesNothing)
{
    services->link_start_throws = true;
    start();
    post(nc::StopLink{});
    post(nc::StartLink{});
    post(nc::LinkTempo{1.0, 120.0});
    EXPECT_EQ(services->events, (std::vector<std::string>{"link start"}));
    EXPECT_EQ(logs.count("error Ableton Link failed to start (port likely in use): address in use"), 1U);

    services->link_start_throws = false;
    post(nc::StartLink{});
    post(nc::StartLink{}); // already running: nothing
    post(nc::LinkTempo{2.0, 128.0});
    post(nc::StopLink{});
    post(nc::LinkTempo{3.0, 130.0});
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"link start", "link start", "tempo 2 128", "link disabled"}));
}

TEST_F(Manager, OutputSacnAndFeedbackCommandsReachTheirServices)
{
    start();
    const std::vector<NetCommand> commands{nc::SendOsc{},
                                           nc::SendOscTo{7001, {}, "127.0.0.1"},
                                           nc::SendArtTimecode{1, 2, 3, 4, 25.0},
                                           nc::SendArtDmx{255, 1, 2},
                                           nc::SetArtnetBindAddress{"10.0.0.1"},
                                           nc::SetArtnetEnabled{true},
                                           nc::SetMa3Command{"Master 3.1 At BPM $BPM"},
                                           nc::Ma3Bpm{128.0},
                                           nc::SetMa3Target{8000, "10.0.0.2"},
                                           nc::SetMa3Address{"/cmd"},
                                           nc::SetMa3Enabled{true},
                                           nc::Sacn{qm::sacn_command::StopUniverse{4}},
                                           nc::SubmitFeedback{"It works", "me@example.org"}};
    for (const auto& command : commands) {
        ASSERT_FALSE(poster->post(command));
    }
    settle();
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"send_osc", "send_osc_to 7001", "art_timecode 4", "art_dmx 255",
                                        "artnet_bind 10.0.0.1", "artnet_on true",
                                        "ma3_command Master 3.1 At BPM $BPM", "ma3_bpm 128",
                                        "ma3_target 8000", "ma3_address /cmd", "ma3_on true"}));
    ASSERT_EQ(services->sacn.size(), 1U);
    EXPECT_EQ(services->sacn[0], qm::SacnCommand(qm::sacn_command::StopUniverse{4}));
    ASSERT_EQ(services->feedback.size(), 1U);
    EXPECT_EQ(services->feedback[0],
              (qm::support::FeedbackRecord{{"name", "me@example.org"},
                                           {"email", "me@example.org"},
                                           {"subject", "Quillmarsh Feedback Submission"},
                                           {"message", "It works"}}));
}

// --- services registered besides the build's ---

struct Probe
{
    int value = 0;
    bool operator==(const Probe&) const = default;
};

class ProbeService final : public qm::net::TypedNetService<Probe>
{
  public:
    explicit ProbeService(std::vector<std::string>& events) : events_(events) {}
    std::string_view name() const override { return "probe"; }
    void attach(const qm::net::NetServiceContext&) override { events_.push_back("probe attached"); }
    asio::awaitable<void> shutdown() override
    {
        events_.push_back("probe shutdown");
        co_return;
    }

  protected:
    asio::awaitable<void> on_command(Probe probe) override
    {
        events_.push_back(fmt::format("probe {}", probe.value));
        co_return;
    }

  private:
    std::vector<std::string>& events_;
};

TEST_F(Manager, ARegisteredServiceTakesItsOwnCommandsInArrivalOrderWithTheRest)
{
    network_services.add(std::make_shared<ProbeService>(services->events));
    start();
    qm::net::ServiceCommandPoster<Probe> probe(poster, "probe");
    ASSERT_FALSE(probe.post(Probe{1}));
    ASSERT_FALSE(poster->post(nc::SetOscTarget{2, "x"}));
    ASSERT_FALSE(probe.post(Probe{3}));
    ASSERT_FALSE(poster->post(nc::ToService{"nobody", nullptr})); // dropped
    ASSERT_FALSE(probe.post(Probe{4}));
    settle();
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"probe attached", "probe 1", "marker 2", "probe 3", "probe 4"}));

    post(nc::Shutdown{});
    EXPECT_TRUE(ended);
    EXPECT_EQ(services->events.back(), "probe shutdown");
    EXPECT_EQ(probe.post(Probe{5}), std::optional<Probe>(Probe{5})); // given back once the manager has ended
}

TEST(ToService, EqualWhenTheServiceAndTheTypedCommandAre)
{
    qm::net::ServiceCommandPoster<Probe> none(nullptr, "probe");
    EXPECT_EQ(none.post(Probe{1}), std::optional<Probe>(Probe{1}));
    const auto body = [](int v) {
        return std::make_shared<const qm::net::TypedCommandBody<Probe>>(Probe{v});
    };
    EXPECT_EQ((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", body(1)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", body(2)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"other", body(1)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", nullptr}));
}

// --- queues ---

// A receive that loses a race (`receive() || other`) must leave its item queued. Here the other side
// queues an item and ends in the same step, so the receive is woken and cancelled together: the
// item has to be there for the next receive, in order, for plain awaits and for drained ones.
TEST(AsyncQueue, AReceiveThatLosesARaceLeavesItsItemQueued)
{
    using namespace boost::asio::experimental::awaitable_operators;
    asio::io_context io;
    auto [sender, receiver] = qm::net::make_queue<int>(io.get_executor());
    std::vector<int> got;
    int races_lost = 0;
    asio::co_spawn(
        io,
        [&, sender = std::move(sender), receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
            for (int i = 0; i < 100; ++i) {
                auto send_and_end = [&sender, i]() -> asio::awaitable<void> {
                    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                    (void)sender.try_send(i);
                };
                auto first = co_await (receiver.receive() || send_and_end());
                if (first.index() == 0) {
                    got.push_back(*std::get<0>(first));
                } else {
                    ++races_lost;
                    auto next = co_await receiver.receive();
                    got.push_back(*next);
                }
            }
        },
        asio::detached);
    qm::test::settle(io);
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got, expected);
    EXPECT_GT(races_lost, 0) << "the race this test is about never happened";
}

// --- task handles ---

TEST(TaskHandle, WaitCompletesWhenTheTaskEndsEvenByException)
{
    asio::io_context io;
    qm::test::NetLogCapture logs;
    auto failing = []() -> asio::awaitable<void> {
        co_await qm::test::yield_times(3);
        throw std::runtime_error("boom");
    };
    auto handle = qm::net::spawn_task(io.get_executor(), failing(), "test task");
    bool waited = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await handle.wait();
            waited = true;
        },
        asio::detached);
    qm::test::settle(io);
    EXPECT_TRUE(waited);
    EXPECT_EQ(logs.count("error Failed to run test task: boom"), 1U);
}

} // namespace
