// The Link service over the protocol on the real network manager, beside a second Link instance as its
// peer: a start while one runs, a stop or a tempo without one, and the goodbye of a stop and of the
// manager's shutdown, which the peer hears at once. A start that fails gives no session.
#include "net/link/link_commands.hpp"
#include "net/link/link_service.hpp"
#include "net/link/protocol_link.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/node/instance.hpp"
#include "net/link/platform/threads.hpp"
#include "net/manager/network_manager.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qm::link::test::threads_named;

namespace qm::link {
namespace {

asio::awaitable<void> keep(asio::awaitable<Result<std::unique_ptr<LinkInstance>>> task,
                           std::shared_ptr<std::optional<Result<std::unique_ptr<LinkInstance>>>> into)
{
    into->emplace(co_await std::move(task));
}

// The test's io_context is the network thread: the manager and the peer's start run on it.
class LinkServiceOnTheManager : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        peer.reset();
        if (poster) {
            (void)poster->post(net_command::Shutdown{});
            qm::test::run_until(io, [&] { return ended; });
        }
    }

    void start_manager()
    {
        auto [manager_poster, receiver] = net::make_net_command_queue(io.get_executor());
        poster = manager_poster;
        net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services.add(make_service(make_protocol_link()));
        asio::co_spawn(io, net::run_network_manager(std::move(inputs)),
                       [this](std::exception_ptr) { ended = true; });
        commands = make_poster(poster);
        qm::test::settle(io);
    }

    void start_peer()
    {
        auto result = std::make_shared<std::optional<Result<std::unique_ptr<LinkInstance>>>>();
        asio::co_spawn(io, keep(start_link_io(LinkWorld{}), result), asio::detached);
        ASSERT_TRUE(qm::test::run_until(
            io, [&] { return result->has_value(); }, 10s));
        ASSERT_TRUE(**result) << (*result)->error();
        peer = std::move(***result);
    }

    void post(LinkCommand command)
    {
        ASSERT_FALSE(commands->post(std::move(command)).has_value());
        qm::test::settle(io);
    }

    // The peer's list of other nodes, while the manager runs.
    std::vector<PeerState> peers_of_peer() const { return peer->records().gateway.peers->get(); }

    // Runs the manager until `done` holds; false after `limit`. `done` is looked at every 10 ms only: a
    // read of the peer's records holds a lock that the peer's own tasks take with a single try.
    template <typename Done> bool run_until(Done done, std::chrono::milliseconds limit = 3s)
    {
        auto next = std::chrono::steady_clock::now();
        return qm::test::run_until(
            io,
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now < next) {
                    return false;
                }
                next = now + 10ms;
                return done();
            },
            limit);
    }

    // The one node the peer lists, once it does.
    std::optional<NodeId> node_heard()
    {
        if (!run_until([&] { return peers_of_peer().size() == 1; })) {
            return std::nullopt;
        }
        return peers_of_peer().front().node_id;
    }

    // How long the peer still lists a node after `step` ran.
    template <typename Step> std::chrono::milliseconds until_gone(Step step)
    {
        const auto began = std::chrono::steady_clock::now();
        step();
        EXPECT_TRUE(run_until([&] { return peers_of_peer().empty(); }, 5s));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     began);
    }

    asio::io_context io;
    const qm::test::LogCapture log{
        {qm::log::target_logger(kInstanceLogTarget), qm::log::logger("networking")}, 2000};
    std::shared_ptr<net::NetCommandPoster> poster;
    std::shared_ptr<ServiceCommandPoster<LinkCommand>> commands;
    std::unique_ptr<LinkInstance> peer;
    bool ended = false;
};

TEST_F(LinkServiceOnTheManager, StartsOnceTakesTheTempoAndLeavesWithAGoodbyeOnStopAndOnShutdown)
{
    start_peer();
    start_manager();

    // Without a session a stop and a tempo do nothing.
    post(StopLink{});
    post(LinkTempo{1.0, 128.0, std::chrono::steady_clock::now()});
    EXPECT_EQ(log.count("info Completed Link disable process"), 0U);
    EXPECT_EQ(threads_named("Link IO"), 1) << "the peer's only";

    post(StartLink{});
    const auto first = node_heard();
    ASSERT_TRUE(first) << "the peer never heard the session";
    EXPECT_EQ(threads_named("Link IO"), 2);

    // A start while the session runs does nothing: the same node, one instance.
    post(StartLink{});
    run_until([] { return false; }, 300ms);
    ASSERT_EQ(peers_of_peer().size(), 1U);
    EXPECT_EQ(peers_of_peer().front().node_id, *first);
    EXPECT_EQ(threads_named("Link IO"), 2);

    post(LinkTempo{1.0, 128.0, std::chrono::steady_clock::now()});
    EXPECT_TRUE(run_until([&] {
        const auto listed = peers_of_peer();
        return listed.size() == 1 && listed.front().timeline.tempo.value == 128.0;
    })) << "the tempo reaches the session's announcement";

    const auto stop_took = until_gone([&] { post(StopLink{}); });
    std::cerr << "StopLink to the peer's list empty: " << stop_took.count() << " ms\n";
    EXPECT_LT(stop_took, 500ms) << "the goodbye, not the 3 s time-out";
    EXPECT_TRUE(run_until([] { return threads_named("Link IO") == 1; })) << "the stopped instance is dropped";

    post(StartLink{});
    const auto second = node_heard();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first) << "a new instance after a stop";

    const auto shutdown_took = until_gone([&] { (void)poster->post(net_command::Shutdown{}); });
    std::cerr << "Shutdown to the peer's list empty: " << shutdown_took.count() << " ms\n";
    EXPECT_LT(shutdown_took, 500ms);
    EXPECT_TRUE(run_until([&] { return ended; }));
    EXPECT_EQ(log.count("info Completed Link disable process"), 2U);
    poster.reset();
}

TEST(ProtocolLink, AStartThatFailsLogsTheErrorAndGivesNoSession)
{
    asio::io_context io;
    asio::ip::udp::socket holder(io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), kDiscoveryPort));
    const qm::test::LogCapture log;
    auto session = std::make_shared<std::optional<std::unique_ptr<LinkSession>>>();
    asio::co_spawn(
        io,
        [](std::shared_ptr<Link> link, decltype(session) into) -> asio::awaitable<void> {
            into->emplace(co_await link->start());
        }(make_protocol_link(), session),
        asio::detached);
    ASSERT_TRUE(qm::test::run_until(
        io, [&] { return session->has_value(); }, 10s));
    EXPECT_EQ(**session, nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"error Ableton Link failed to start (port likely in use): failed "
                                       "to bind Ableton Link multicast socket on 0.0.0.0:20808: "
                                       "Address already in use"});
    EXPECT_EQ(threads_named("Link IO"), 0) << "the IO thread of the failed start is joined";
}

} // namespace
} // namespace qm::link
