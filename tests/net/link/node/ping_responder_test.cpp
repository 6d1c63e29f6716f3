// The ping responder on loopback with a transform set by the test: what a pong carries for each kind of
// ping, pings and datagrams that get no answer, the first-ping lines, pong routing to a measurement's
// queue (none, full, closed) and a receive error that the loop outlives.
#include "net/link/node/ping_responder.hpp"

#include "net/link/discovery/datagrams.hpp"
#include "support/asio_run.hpp"
#include "support/link_ids.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;
using qm::test::node;
using qm::test::run_until;

namespace {

// Port 0 lets the system pick a free port at bind time, so the real address has to be read back
// with local_endpoint() once a socket is open.
const udp::endpoint kLoopback{asio::ip::address_v4::loopback(), 0};

std::string text(const udp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Member order matters: io comes first because the sockets are built on it and must be destroyed
// before it, and clock precedes responder, whose last initializer reads clock.now(). That origin
// lies 10 ms in the past, so host time is already 10 ms when a test begins.
struct ResponderRig : ::testing::Test
{
    asio::io_context io;
    qm::io::ManualClock clock;
    qm::io::SharedUdpSocket socket;
    udp::socket peer{io, kLoopback};
    std::shared_ptr<PongRoutes> routes = std::make_shared<PongRoutes>();
    PingResponder responder{std::make_shared<Guarded<SessionId>>(SessionId{node('S')}),
                            std::make_shared<Guarded<GhostXForm>>(GhostXForm{2.0, TimeSpan::from_us(1000)}),
                            std::make_shared<std::atomic<bool>>(false), clock.now() - 10ms};
    qm::test::LogCapture log{{qm::log::target_logger(kPingResponderLogTarget)}};
    std::optional<TaskSet> tasks;

    void SetUp() override
    {
        qm::io::UdpSocketOptions options;
        options.bind = kLoopback;
        auto opened = qm::io::open_udp_socket(io.get_executor(), options);
        ASSERT_TRUE(opened);
        socket = std::make_shared<udp::socket>(std::move(*opened.socket));
        // Kept as a copy because the receive-error test connects and dissolves this socket, which
        // loses its port for a moment. The stored value is what that test binds again and what the
        // peer keeps sending to.
        address = socket->local_endpoint();
        tasks.emplace(io.get_executor());
        start_ping_responder(*tasks, socket, routes, responder, clock);
        qm::test::settle(io);
    }
    void TearDown() override
    {
        // Closing cancels the pending receive, and settling afterwards lets the cancelled handlers
        // run while the socket, the routes and the tasks still exist.
        socket->close();
        qm::test::settle(io);
    }

    udp::endpoint address;
    udp::endpoint responder_address() const { return address; }

    void send_raw(const qm::link::Bytes& datagram)
    {
        peer.send_to(asio::buffer(datagram), responder_address());
    }
    void send(std::uint8_t type, const std::vector<PayloadEntry>& entries)
    {
        // A failed assertion here leaves this helper only. The calling test goes on, and its wait
        // for a pong then runs into the bound.
        auto datagram = encode_measurement_message(type, entries);
        ASSERT_TRUE(datagram);
        send_raw(*datagram);
    }

    // The next pong the peer gets, decoded; none within the bound.
    std::optional<std::vector<PayloadEntry>> pong()
    {
        // The peer's receive below is a blocking call, so it is made only after io has run long
        // enough for bytes to be waiting. Without this check a missing pong would hang the test
        // instead of giving nullopt.
        if (!run_until(
                io, [&] { return peer.available() > 0; }, 2s)) {
            return std::nullopt;
        }
        qm::link::Bytes buffer(512);
        udp::endpoint from;
        // Trimming to the received length keeps the unused zero bytes of the buffer from being
        // parsed as payload.
        buffer.resize(peer.receive_from(asio::buffer(buffer), from));
        EXPECT_EQ(from, responder_address()) << "answered from the measurement socket itself";
        const auto message = parse_measurement_message(buffer);
        EXPECT_TRUE(message);
        EXPECT_EQ(message->message_type, kPong);
        std::vector<PayloadEntry> entries;
        EXPECT_TRUE(decode_payload_entries(message->payload, entries));
        return entries;
    }

    // Both cells' values now: "sess" and "__gt" at the clock's instant.
    std::vector<PayloadEntry> tail() const
    {
        // The expected values come from the responder's live cells and clock, so a test must not
        // advance the clock or set a cell between the answer and this call.
        const TimeSpan host = host_time_at(responder.clock_origin, clock.now());
        return {SessionMembership{responder.session_id->get()},
                GhostTime{host_to_ghost(responder.ghost_xform->get(), host)}};
    }
};

// The order is part of what is compared: echoed entries first, then the session and ghost time.
std::vector<PayloadEntry> join(std::vector<PayloadEntry> a, const std::vector<PayloadEntry>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ResponderRig, PongsEchoHostAndPreviousGhostTimesThenSessionAndGhostTime)
{
    const HostTime ht{TimeSpan::from_us(123456)};
    const PrevGhostTime pgt{TimeSpan::from_us(-789)};
    const GhostTime gt{TimeSpan::from_us(42)};
    clock.advance(5ms);
    send(kPing, {ht, pgt});
    EXPECT_EQ(pong(), join({ht, pgt}, tail()));
    // Spelled out in numbers because tail() relies on the same conversion helpers. The origin is
    // 10 ms back and the clock moved 5 ms, so host time is 15000 us and ghost time is 2 * 15000 +
    // 1000 = 31000 us.
    const std::vector<PayloadEntry> expected_tail{SessionMembership{SessionId{node('S')}},
                                                  GhostTime{TimeSpan::from_us(2 * 15000 + 1000)}};
    EXPECT_EQ(tail(), expected_tail) << "15 ms of host time through slope 2 and intercept 1 ms";

    // The controller's new values are read by the next ping.
    responder.session_id->set(SessionId{node('T')});
    responder.ghost_xform->set(GhostXForm{1.0, TimeSpan::from_us(-500)});
    // Host time is now 16 ms, so under the new transform the pong carries 16000 - 500 = 15500 us,
    // together with session T.
    clock.advance(1ms);
    send(kPing, {gt, ht});
    EXPECT_EQ(pong(), join({ht}, tail())) << "the ping's own GhostTime is not echoed";
    send(kPing, {});
    EXPECT_EQ(pong(), tail());

    // The first-ping lines came once.
    const std::string from = text(peer.local_endpoint());
    // Three pings from the same peer have been answered by now, so a count of one shows that later
    // pings do not repeat these lines.
    EXPECT_EQ(log.count("info received ping message from " + from), 1U);
    EXPECT_EQ(log.count_starting("debug pong_payload Payload"), 1U);
    EXPECT_EQ(log.count("debug sent pong message to " + from), 1U);
    EXPECT_EQ(log.count("info listening for ping and pong messages on Ok(" + text(responder_address()) + ")"),
              1U);
}

TEST_F(ResponderRig, DatagramsThatGetNoAnswer)
{
    const std::string line = "debug received invalid message from " + text(peer.local_endpoint());
    const std::string mismatch = "debug protocol header mismatch from " + text(peer.local_endpoint());
    struct Case
    {
        const char* name;
        qm::link::Bytes datagram;
        std::size_t invalid_lines;
        std::size_t mismatch_lines;
    };
    // A valid header and the ping type followed by 41 zero bytes: it is the payload that gets this
    // ping refused, not its header or type.
    qm::link::Bytes ping41(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end());
    ping41.push_back(kPing);
    ping41.resize(ping41.size() + 41, 0);
    qm::link::Bytes type3(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end());
    type3.push_back(3);
    // The bare header without a type byte. It is the one case that logs the mismatch line as well
    // as the invalid-message line.
    const qm::link::Bytes eight(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end());
    const std::vector<Case> cases{
        {"41 payload bytes", ping41, 1, 0}, {"8 bytes", eight, 1, 1}, {"type 3", type3, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing across the cases, so each case is judged by the difference from
        // these starting counts.
        const std::size_t invalid_before = log.count(line);
        const std::size_t mismatch_before = log.count(mismatch);
        send_raw(c.datagram);
        // Both datagrams leave the same socket, the bad one first. Once the probe's pong is here
        // the bad one has been dealt with, which makes the counts below final.
        send(kPing, {}); // the probe: its answer is the first one the peer gets
        EXPECT_EQ(pong(), tail());
        EXPECT_EQ(log.count(line) - invalid_before, c.invalid_lines);
        EXPECT_EQ(log.count(mismatch) - mismatch_before, c.mismatch_lines);
    }
    EXPECT_EQ(log.count("info received ping message from " + text(peer.local_endpoint())), 1U)
        << "the first answered ping only; the refused 41-byte one came before";
}

TEST_F(ResponderRig, PongsReachTheirRouteWithoutWaiting)
{
    const std::string from = text(peer.local_endpoint());
    const qm::link::Bytes pong_datagram =
        *encode_measurement_message(kPong, std::vector<PayloadEntry>{HostTime{TimeSpan::from_us(7)}});
    // The callers pass 0 because each line they wait for has not been logged before in this test.
    const auto delivered = [&](std::size_t lines_before, const std::string& line) {
        return run_until(
            io, [&] { return log.count(line) > lines_before; }, 2s);
    };

    send_raw(pong_datagram);
    EXPECT_TRUE(delivered(0, "debug no measurement registered for pong from " + from));

    auto [route_tx, route_rx] = qm::io::make_queue<PongItem>(io.get_executor(), kPongQueueCapacity);
    // The map gets its own copy of the sender. The test keeps route_tx to fill the queue by hand
    // further down.
    routes->with([&](auto& map) { map.emplace(peer.local_endpoint(), route_tx); });
    send_raw(pong_datagram);
    std::optional<PongItem> item;
    ASSERT_TRUE(run_until(
        io, [&] { return (item = route_rx.try_receive()).has_value(); }, 2s));
    EXPECT_EQ(item->datagram, pong_datagram) << "the whole datagram, header included";
    EXPECT_EQ(item->from, peer.local_endpoint());

    // try_send gives back something that tests false when the item was accepted, so this loop
    // fills the queue exactly to its capacity.
    for (std::size_t i = 0; i < kPongQueueCapacity; ++i) {
        ASSERT_FALSE(route_tx.try_send(PongItem{}));
    }
    send_raw(pong_datagram);
    EXPECT_TRUE(delivered(0, "debug dropping pong from " + from + ": measurement is busy"));
    std::size_t queued = 0;
    // Draining counts what was really queued. A pong that had waited for room would slip in as
    // slots come free and push the count to capacity + 1.
    while (route_rx.try_receive()) {
        ++queued;
    }
    EXPECT_EQ(queued, kPongQueueCapacity) << "the dropped pong did not wait for room";
    // A full queue costs the pong but not the route, unlike the closed queue below.
    EXPECT_EQ(routes->get().size(), 1U);

    {
        // Moving the receiver into a local of this block destroys it at the brace, which closes
        // the queue while the map still holds a sender.
        auto closed = std::move(route_rx);
    }
    const std::size_t lines = log.lines().size();
    send_raw(pong_datagram);
    EXPECT_TRUE(run_until(
        io, [&] { return routes->get().empty(); }, 2s))
        << "a closed queue's route is removed";
    EXPECT_EQ(log.lines().size(), lines) << "without a log line";
}

TEST_F(ResponderRig, AReceiveErrorIsWarnedAboutAndTheNextPingIsAnswered)
{
    // A refused send from the connected socket leaves an error for its next receive.
    udp::socket gone(io, kLoopback);
    // Binding and then closing a socket yields a loopback port on which nobody listens. The
    // endpoint must be read before the close.
    const udp::endpoint closed_port = gone.local_endpoint();
    gone.close();
    const int fd = socket->native_handle();
    // Linux reports an ICMP port-unreachable to a connected UDP socket as ECONNREFUSED. That is
    // why the socket is connected for one send, whose refusal then shows up in the responder's
    // receive.
    ASSERT_EQ(::connect(fd, closed_port.data(), static_cast<socklen_t>(closed_port.size())), 0);
    ASSERT_EQ(::send(fd, "x", 1, 0), 1);
    // Connecting to AF_UNSPEC dissolves the association. Left connected, the socket would accept
    // datagrams from the closed port alone and the peer's ping would never arrive.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    ASSERT_EQ(::connect(fd, &unspec, sizeof unspec), 0);
    // The dissolved connection gave up the port the system had chosen: take the same one again.
    ASSERT_EQ(::bind(fd, address.data(), static_cast<socklen_t>(address.size())), 0);

    const std::string warn = "warning failed to receive from measurement socket: Connection refused";
    ASSERT_TRUE(run_until(
        io, [&] { return log.count(warn) == 1; }, 2s));
    // This ping arrives during the pause and waits in the socket's buffer. The pause runs on the
    // manual clock, so it cannot end before the advance below, and the buffered ping is answered
    // after it.
    send(kPing, {});
    qm::test::settle(io);
    EXPECT_EQ(peer.available(), 0U) << "paused for 50 ms";
    clock.advance(kMeasurementRetryPause);
    EXPECT_EQ(pong(), tail());
}

} // namespace
