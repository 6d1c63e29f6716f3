// Tests of the manager on fixed ports and the feed group, inside a private network namespace:
// leader packets, group sends, and the real BRV listener driven through the network thread.
#include "net/manager/manager_fixture.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/manager/network_thread.hpp"
#include "support/lo_capture.hpp"
#include "web/web_commands.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace asio = boost::asio;
namespace brv = qm::brv;
using namespace std::chrono_literals;
using asio::ip::make_address_v4;
using asio::ip::udp;
using qm::feed::Bytes;

namespace {

// Drives the network manager over real sockets on loopback and checks what reaches the wire. The
// fixture starts the manager as a coroutine on its own io_context, so the manager moves only while
// a test runs that context through settle, run_for or run_until. The group tests post commands
// through the feed group poster and then look for the datagrams in a loopback capture. The last
// test leaves the fixture aside: its manager runs on a separate thread, so it polls with wait_for
// and sends from a plain blocking socket.
class GroupSends : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto [p, receiver] = qm::net::make_net_command_queue(io.get_executor());
        poster = p;
        qm::net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services.add(qm::brv::make_feed_group_service({}));
        asio::co_spawn(io, qm::net::run_network_manager(std::move(inputs)), asio::detached);
        group_senders = brv::make_feed_group_poster(poster);
        qm::test::settle(io);
    }

    asio::io_context io;
    std::shared_ptr<qm::net::NetCommandPoster> poster;
    std::shared_ptr<brv::FeedGroupPoster> group_senders;
};

TEST_F(GroupSends, LeaderPacketGoesToTheFeedGroup)
{
    // The order matters: address reuse has to be set before bind to have an effect on it, and the
    // group has to be joined before the post, or the datagram would go by unheard.
    udp::socket group(io, udp::v4());
    group.set_option(asio::socket_base::reuse_address(true));
    group.bind(udp::endpoint(asio::ip::address_v4::any(), 3650));
    group.set_option(asio::ip::multicast::join_group(make_address_v4("239.0.0.1")));
    // The capture is opened before the post so that it cannot miss the one datagram sent.
    qm::test::LoCapture capture;

    // A post hands back a command only when it was refused, so an empty result means the queue
    // took it.
    ASSERT_FALSE(group_senders->post(brv::SendLeaderPacket{2, 12.5, "Show"}));
    // 65536 bytes is more than a UDP payload can hold, so a received datagram is not cut short.
    std::vector<std::uint8_t> buffer(65536);
    std::optional<Bytes> got;
    group.async_receive(asio::buffer(buffer), [&](boost::system::error_code error, std::size_t n) {
        if (!error) {
            got.emplace(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
    });
    ASSERT_TRUE(qm::test::run_until(io, [&] { return got.has_value(); }));

    // Addressed to the group itself, not merely heard by a socket on the port.
    auto seen = capture.next_to(make_address_v4("239.0.0.1").to_uint(), 3650, 1s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->payload, *got);

    ASSERT_EQ(got->at(0), 5);
    // The leading 5 stands in front of the data packet, so the decoder is given the bytes from the
    // second one on.
    auto packet = qm::feed::decode_brv_data_packet(std::span(*got).subspan(1));
    ASSERT_TRUE(packet.has_value());
    const auto leader = qm::feed::encode_leader_packet({2, 12.5, "Show"});
    EXPECT_EQ(packet->type, "leader");
    EXPECT_EQ(packet->hash, qm::feed::TrackKey{});
    EXPECT_EQ(packet->order, 0U);
    EXPECT_EQ(packet->total_packets, 1U);
    EXPECT_EQ(packet->data, *leader);
    EXPECT_EQ(packet->total, leader->size());
}

TEST_F(GroupSends, UdpWithAGroupGoesOnlyToTheGroup)
{
    qm::test::LoCapture capture;
    // The two commands name the same host but different ports. A datagram at the host on port 5000
    // could therefore only come from the command that also names a group.
    ASSERT_FALSE(group_senders->post(brv::SendUdp{5000, std::string("239.0.0.1"), "127.0.0.9", {1, 2, 3}}));
    ASSERT_FALSE(group_senders->post(brv::SendUdp{5001, std::nullopt, "127.0.0.9", {4}}));
    qm::test::settle(io);
    io.run_for(50ms);

    auto to_group = capture.next_to(make_address_v4("239.0.0.1").to_uint(), 5000, 1s);
    ASSERT_TRUE(to_group);
    EXPECT_EQ(to_group->payload, (Bytes{1, 2, 3}));
    auto to_host = capture.next_to(make_address_v4("127.0.0.9").to_uint(), 5001, 1s);
    ASSERT_TRUE(to_host);
    EXPECT_EQ(to_host->payload, (Bytes{4}));
    // The host's datagram on port 5001 has been captured by now, so an empty result here does not
    // come from a capture that is blind to that address.
    EXPECT_FALSE(capture.next_to(make_address_v4("127.0.0.9").to_uint(), 5000, 100ms));
}

// --- the network thread with the real BRV listener ---

template <typename Pred> bool wait_for(Pred done, std::chrono::milliseconds limit = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is evaluated at least once, and a
    // condition that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(NetworkThread, RunsTheBrvListenerAndRefusesPostsAfterStop)
{
    qm::test::NetLogCapture logs;
    auto events = std::make_shared<qm::testing::RecordingSender<qm::feed::BrvEvent>>();
    qm::net::NetworkThreadConfig config;
    // The test keeps its own reference to the sender, because the config is moved into the thread
    // and the events are read back later.
    config.brv_events = events;
    config.make_services = [](const qm::net::NetWorld& world) {
        qm::net::NetServiceList list;
        list.add(qm::brv::make_feed_listener_service(qm::brv::brv_listener_task(world)));
        return list;
    };
    auto started = qm::net::start_network_thread(std::move(config));
    ASSERT_TRUE(started.has_value()) << started.error();
    qm::net::NetworkHandle handle = std::move(started.value());
    auto commands = handle.commands();
    qm::ServiceCommandPoster<brv::FeedListenerCommand> listener(
        commands, std::string(brv::kFeedListenerService), &brv::feed_listener_admission);
    const auto running = handle.services().running(qm::brv::kFeedListenerService);
    // This checks that the service list has a flag for the listener, not that the flag is set; the
    // flag's value is polled after the start command.
    ASSERT_TRUE(running);

    ASSERT_FALSE(listener.post(brv::StartBrvListener{brv::MulticastMode::Off, 3650, "127.0.0.1"}));
    ASSERT_TRUE(wait_for([&] { return running->load(); }));

    // A gateway on its own loopback address asks for deck 2's waveform; retried until the
    // listener's socket is up.
    asio::io_context io;
    udp::socket gateway(io, udp::endpoint(make_address_v4("127.0.0.3"), 0));
    // The second byte is the deck number that the decoded request must report.
    const Bytes request{3, 2};
    const bool heard = wait_for([&] {
        gateway.send_to(asio::buffer(request), udp::endpoint(make_address_v4("127.0.0.1"), 3650));
        std::this_thread::sleep_for(10ms);
        // Each retry may add another request, so the count can pass two; only the first two events
        // are examined.
        return events->posted().size() >= 2;
    });
    ASSERT_TRUE(heard);
    // This is a copy, so the pointers taken into it below stay valid even if the listener thread
    // posts more events.
    const auto posted = events->posted();
    const auto* seen = std::get_if<qm::feed::brv_event::SourceSeen>(&posted[0]);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->address, "127.0.0.3");
    const auto* asked = std::get_if<qm::feed::brv_event::WaveformRequest>(&posted[1]);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->deck, 2);
    EXPECT_EQ(asked->source_id, make_address_v4("127.0.0.3").to_uint());

    ASSERT_FALSE(listener.post(brv::StopBrvListener{}));
    ASSERT_TRUE(wait_for([&] { return !running->load(); }));
    EXPECT_EQ(logs.count("info Started BRV Listener on 127.0.0.1:3650 (multicast Off)"), 1U);
    EXPECT_EQ(logs.count("info Stopping BRV Listener"), 1U);

    handle.stop();
    // The poster outlives the manager. Once the thread has stopped, the command comes back to the
    // caller with its contents intact, here mode 1.
    auto refused = qm::web::make_web_server_poster(commands)->post(qm::web::SetWebViewerMode{1});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(std::get<qm::web::SetWebViewerMode>(*refused).mode, 1);
}

} // namespace
