// The room path and alternate tasks in virtual time, through a resolver and a connector the test drives:
// the room path's back-off, its stops, the alternate's candidates and choice, skips, pauses and moves.
#include "sharing/path_tasks.hpp"

#include "io/clock.hpp"
#include "sharing/fake_path_link.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using feed::SklaneNode;

const std::string kHost = "12345678.rooms.test";

udp::endpoint at(std::string_view address, std::uint16_t port = kServicePort)
{
    return udp::endpoint(asio::ip::make_address(address), port);
}

asio::awaitable<void> hang()
{
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
}

struct PathTasks : ::testing::Test
{
    enum class Dial
    {
        refuse,  // no connection
        connect, // a link the test ends
        hang,    // never answers (until stopped)
    };

    asio::io_context io;
    io::ManualClock timer;
    ClientClock client{timer};
    PathList paths;
    std::pair<ConnectionSender, ConnectionReceiver> channel =
        io::make_queue<std::shared_ptr<PathLink>>(io.get_executor());
    std::pair<io::StopSource, io::StopToken> stop = io::make_stop_channel(io.get_executor());
    std::unique_ptr<NodeList> nodes = std::make_unique<NodeList>(std::nullopt);
    test::LogCapture log;

    // What the resolver answers: addresses, or an error text; `resolve_hangs` never answers.
    Result<std::vector<udp::endpoint>> resolve_answer = make_error("Host not found (authoritative)");
    bool resolve_hangs = false;
    int resolves = 0;
    // How each connect goes, in turn; after the list, `dial_after`.
    std::deque<Dial> dials;
    Dial dial_after = Dial::refuse;
    struct Call
    {
        udp::endpoint address;
        std::string server_name;
        io::Clock::time_point when;
    };
    std::vector<Call> calls;
    std::vector<std::shared_ptr<test::FakePathLink>> links;
    bool ended = false;

    PathSeams seams()
    {
        return PathSeams{
            PathClocks{timer, client},
            [this](std::string host,
                   std::uint16_t port) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
                EXPECT_EQ(host, kHost);
                EXPECT_EQ(port, 443);
                ++resolves;
                if (resolve_hangs) {
                    co_await hang();
                }
                co_return resolve_answer;
            },
            [this](udp::endpoint address,
                   std::string server_name) -> asio::awaitable<std::shared_ptr<PathLink>> {
                calls.push_back(Call{address, server_name, timer.now()});
                Dial dial = dial_after;
                if (!dials.empty()) {
                    dial = dials.front();
                    dials.pop_front();
                }
                if (dial == Dial::hang) {
                    co_await timer.sleep_for(24h);
                }
                if (dial != Dial::connect) {
                    co_return nullptr;
                }
                links.push_back(std::make_shared<test::FakePathLink>(io, address));
                co_return links.back();
            },
        };
    }

    void start_room()
    {
        asio::co_spawn(io,
                       run_skerrowlane_room_path(kHost, paths, channel.first, *nodes, stop.second, seams()),
                       [this](std::exception_ptr) { ended = true; });
        poll();
    }
    void start_alternate()
    {
        asio::co_spawn(
            io, run_skerrowlane_alternate(kHost, paths, channel.first, nodes->reader(), stop.second, seams()),
            [this](std::exception_ptr) { ended = true; });
        poll();
    }
    void poll()
    {
        for (int i = 0; i < 5; ++i) {
            io.restart();
            io.poll();
        }
    }
    void advance(io::Clock::duration by)
    {
        // In steps, as a running path's probe would see the time pass.
        const auto step = std::chrono::milliseconds(250);
        while (by > io::Clock::duration::zero()) {
            const auto d = std::min<io::Clock::duration>(by, step);
            timer.advance(d);
            by -= d;
            poll();
        }
    }
    std::vector<std::string> down_delays() const
    {
        std::vector<std::string> out;
        const std::string prefix = "warning skerrowlane room path down (" + kHost + "), reconnecting in ";
        for (const auto& line : log.lines()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line.substr(prefix.size()));
            }
        }
        return out;
    }
};

TEST_F(PathTasks, AnUnresolvableRoomHostBacksOffTo30Seconds)
{
    start_room();
    for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s}) {
        advance(wait);
    }
    EXPECT_EQ(down_delays(), (std::vector<std::string>{"1s", "2s", "4s", "8s", "16s", "30s", "30s"}));
    EXPECT_EQ(log.count("warning skerrowlane DNS error: Host not found (authoritative)"), 7U);
    EXPECT_EQ(resolves, 7);
    EXPECT_TRUE(calls.empty());
    stop.first.request_stop();
    poll();
    EXPECT_TRUE(ended);
}

TEST_F(PathTasks, ARoomPathUpFiveSecondsOrMoreStartsTheBackOffAgain)
{
    // An IPv6 answer first is passed over: the endpoint is IPv4 only.
    resolve_answer = std::vector<udp::endpoint>{at("::1"), at("127.0.0.5"), at("127.0.0.9")};
    dials = {Dial::refuse, Dial::refuse, Dial::connect, Dial::connect};
    start_room();
    advance(1s);
    advance(2s);
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(paths.size(), 1U);
    advance(4s);
    links[0]->end_by_node();
    poll();
    advance(4s); // up 4 s: the doubling goes on
    ASSERT_EQ(links.size(), 2U);
    advance(6s);
    links[1]->end_by_node();
    poll(); // up 6 s: back to 1 s
    EXPECT_EQ(down_delays(), (std::vector<std::string>{"1s", "2s", "4s", "1s"}));
    ASSERT_EQ(calls.size(), 4U);
    for (const auto& call : calls) {
        EXPECT_EQ(call.address, at("127.0.0.5"));
        EXPECT_EQ(call.server_name, kHost);
    }
    EXPECT_EQ(log.count_containing("(room) closed: "), 2U);
}

TEST_F(PathTasks, AStopEndsTheRoomPathWhereverItWaitsWithoutAnotherLine)
{
    struct Case
    {
        const char* where;
        bool resolve_hangs;
        Dial dial;
        io::Clock::duration before_stop;
    };
    const Case cases[] = {
        {"resolving, on a resolver that never answers", true, Dial::refuse, 0s},
        {"connecting", false, Dial::hang, 2s},
        {"waiting to reconnect", false, Dial::refuse, 500ms},
        {"running", false, Dial::connect, 2s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        PathTasks& t = *this;
        t.ended = false;
        t.resolve_hangs = c.resolve_hangs;
        t.resolve_answer = std::vector<udp::endpoint>{at("127.0.0.5")};
        t.dials = {c.dial};
        auto [source, token] = io::make_stop_channel(io.get_executor());
        asio::co_spawn(io, run_skerrowlane_room_path(kHost, paths, channel.first, *nodes, token, seams()),
                       [this](std::exception_ptr) { ended = true; });
        poll();
        advance(c.before_stop);
        const auto lines = log.lines().size();
        source.request_stop();
        poll();
        EXPECT_TRUE(ended);
        EXPECT_EQ(log.lines().size(), lines);
        EXPECT_TRUE(paths.empty());
    }
}

TEST(AlternateChoice, CandidatesAndTheirOrder)
{
    const auto now = io::Clock::time_point{} + 1h;
    const SkippedNodes skipped{{"skipped", now + 1s}, {"skip-over", now}};
    const std::vector<SklaneNode> unusable{
        {"room", "10.0.0.1", "A", true},
        {"empty", "", "B", false},
        {"octet", "256.1.1.1", "B", false},
        {"fifth", "1.2.3.4.5", "B", false},
        {"sixteen", "100.100.100.1000", "B", false},
        {"short", "1.2.3", "B", false},
        {"sign", "1.2.3.+4", "B", false},
        {"space", " 1.2.3.4", "B", false},
        {"room", "10.0.0.9", "B", false},
        {"skipped", "10.0.0.2", "B", false},
        {"second-self", "10.0.0.3", "B", true},
    };
    EXPECT_FALSE(choose_alternate(unusable, skipped, std::nullopt, now));
    EXPECT_FALSE(choose_alternate({{"room", "10.0.0.1", "A", true}}, {}, std::nullopt, now))
        << "a list of the room node alone has no candidate";

    struct Case
    {
        const char* what;
        std::vector<SklaneNode> nodes;
        std::optional<std::string> last_good;
        std::string chosen;
    };
    const Case cases[] = {
        {"another zone first",
         {{"r", "10.0.0.1", "A", true},
          {"a1", "10.0.0.2", "A", false},
          {"b1", "10.0.0.3", "B", false},
          {"b2", "10.0.0.4", "B", false}},
         std::nullopt,
         "b1"},
        {"all in the room's zone",
         {{"r", "10.0.0.1", "A", true},
          {"a1", "10.0.0.2", "A", false},
          {"a2", "10.0.0.3", "A", false},
          {"a3", "10.0.0.4", "A", false}},
         std::nullopt,
         "a1"},
        {"the room has no zone",
         {{"r", "10.0.0.1", "", true}, {"a1", "10.0.0.2", "A", false}, {"b1", "10.0.0.3", "B", false}},
         std::nullopt,
         "a1"},
        {"no room node",
         {{"a1", "10.0.0.2", "A", false}, {"b1", "10.0.0.3", "B", false}},
         std::nullopt,
         "a1"},
        {"the last good node before the zone rule",
         {{"r", "10.0.0.1", "A", true}, {"a1", "10.0.0.2", "A", false}, {"b1", "10.0.0.3", "B", false}},
         "a1",
         "a1"},
        {"a last good node that is no candidate",
         {{"r", "10.0.0.1", "A", true}, {"b1", "10.0.0.3", "B", false}},
         "gone",
         "b1"},
        {"a skip whose time has come",
         {{"r", "10.0.0.1", "A", true}, {"skip-over", "10.0.0.7", "B", false}},
         std::nullopt,
         "skip-over"},
        {"the largest address", {{"x", "255.255.255.255", "", false}}, std::nullopt, "x"},
    };
    for (const auto& c : cases) {
        const auto chosen = choose_alternate(c.nodes, skipped, c.last_good, now);
        ASSERT_TRUE(chosen) << c.what;
        EXPECT_EQ(chosen->node->id, c.chosen) << c.what;
        EXPECT_EQ(chosen->address.port(), 443) << c.what;
        EXPECT_EQ(chosen->address.address().to_string(), chosen->node->ipv4) << c.what;
    }
}

TEST_F(PathTasks, TheAlternateReturnsToALastGoodNodeOnce)
{
    nodes->publish(std::vector<SklaneNode>{
        {"n5", "127.0.0.5", "A", true}, {"n7", "127.0.0.7", "A", false}, {"n6", "127.0.0.6", "B", false}});
    dials = {Dial::refuse, Dial::connect, Dial::connect, Dial::connect};
    start_alternate();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].address, at("127.0.0.6")) << "another zone first";
    EXPECT_EQ(calls[0].server_name, kHost);
    EXPECT_EQ(log.count("warning skerrowlane alternate n6 failed; skipping it for 30s"), 1U);
    advance(1s);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].address, at("127.0.0.7")) << "n6 is skipped";
    advance(35s); // n7 runs well past n6's skip
    links[0]->end_by_node();
    poll();
    advance(1s);
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[2].address, at("127.0.0.7")) << "the last good node, though n6 is back";
    advance(2s);
    links[1]->end_by_node(); // under 5 s: skipped, the preference used up
    poll();
    EXPECT_EQ(log.count("warning skerrowlane alternate n7 failed; skipping it for 30s"), 1U);
    advance(1s);
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[3].address, at("127.0.0.6"));
}

TEST_F(PathTasks, AFailingOnlyCandidateIsTriedAgainWhenItsSkipEnds)
{
    nodes->publish(std::vector<SklaneNode>{{"n5", "127.0.0.5", "A", true}, {"n7", "127.0.0.7", "A", false}});
    start_alternate();
    ASSERT_EQ(calls.size(), 1U);
    const auto failed_at = calls[0].when;
    advance(29s);
    EXPECT_EQ(calls.size(), 1U) << "idle while the only candidate is skipped";
    advance(1s);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].when - failed_at, 30s);
    EXPECT_EQ(log.count("warning skerrowlane alternate n7 failed; skipping it for 30s"), 2U);
}

TEST_F(PathTasks, AnAlternateThatMovesPicksAgainAtOnce)
{
    nodes->publish(std::vector<SklaneNode>{
        {"n5", "127.0.0.5", "A", true}, {"n7", "127.0.0.7", "A", false}, {"n6", "127.0.0.6", "B", false}});
    dial_after = Dial::connect;
    start_alternate();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].address, at("127.0.0.6"));
    advance(10s);
    // The room path came back on n6.
    nodes->publish(std::vector<SklaneNode>{
        {"n5", "127.0.0.5", "A", false}, {"n7", "127.0.0.7", "A", false}, {"n6", "127.0.0.6", "B", true}});
    poll();
    ASSERT_EQ(calls.size(), 2U) << "no pause after a move";
    EXPECT_EQ(calls[1].when, calls[0].when + 10s);
    EXPECT_EQ(calls[1].address, at("127.0.0.5")) << "another zone than n6's";
    EXPECT_EQ(log.count_containing("failed; skipping"), 0U);
    EXPECT_EQ(paths.size(), 1U);
}

TEST_F(PathTasks, AnIdleAlternateWaitsForTheNodeListAndForTheStop)
{
    start_alternate();
    advance(90s);
    EXPECT_TRUE(calls.empty()) << "no list yet";
    nodes->publish(std::vector<SklaneNode>{{"n5", "127.0.0.5", "A", true}});
    advance(40s);
    EXPECT_TRUE(calls.empty()) << "the room node alone";
    nodes->publish(std::vector<SklaneNode>{{"n5", "127.0.0.5", "A", true}, {"n6", "127.0.0.6", "B", false}});
    poll();
    EXPECT_EQ(calls.size(), 1U) << "a new list is looked at at once";
    advance(1s);
    nodes.reset(); // the room path task has ended
    advance(60s);
    EXPECT_EQ(calls.size(), 1U) << "n6 is skipped, and no list comes any more";
    EXPECT_FALSE(ended);
    stop.first.request_stop();
    poll();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(log.count_containing("skerrowlane") == 1U) << "idle waits log nothing";
}

} // namespace
} // namespace qm::sharing
