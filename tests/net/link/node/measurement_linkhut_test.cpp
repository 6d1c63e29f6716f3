// LinkHut, a Link peer not written here, measured by our service at the measurement endpoint of its
// ALIVE: pings of our own afterwards read its ghost time where our transform puts it, at once and 30 s on.
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/node/measurement.hpp"
#include "support/asio_run.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;

namespace {

// Reads the driver's status lines for `period`: a driver left unread fills its pipe and stalls LinkHut.
void drain(qm::test::ChildProcess& linkhut, std::chrono::milliseconds period)
{
    // The time is checked between reads, so the call may overrun `period` by one read. The lines
    // are thrown away; taking them out of the pipe is the whole purpose.
    const auto until = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < until) {
        (void)linkhut.read_line(5ms);
    }
}

// What the test needs from the ALIVE: the identity and session for the request, and the endpoint
// both for the measurement and for the test's own probes.
struct Heard
{
    NodeId node_id;
    SessionId session_id;
    EndpointV4 measurement_endpoint;
};

// Goes through what the capture has gathered and returns the first ALIVE that carries a
// measurement endpoint. Datagrams that do not parse, other message types and an ALIVE without the
// endpoint are passed over; nullopt means try again later.
std::optional<Heard> linkhut_alive(qm::link::test::GroupCapture& capture)
{
    for (const auto& c : capture.take()) {
        const auto message = parse_discovery_message(c.bytes);
        if (!message || message->header.message_type != kAlive) {
            continue;
        }
        const auto state = peer_state_from_payload(message->payload, message->header);
        if (state && state->measurement_endpoint) {
            return Heard{state->node_id, state->session_id, *state->measurement_endpoint};
        }
    }
    return std::nullopt;
}

// One ping with our host time from a socket of the test's own; the pong's ghost time and our host times
// at sending and at arrival.
struct Probe
{
    TimeSpan sent;
    TimeSpan arrived;
    TimeSpan ghost;
};

// Sends one ping and waits up to 1 s for the pong. `origin` must be the one given to the
// measurement service, since the measured transform is valid for host times counted from there.
std::optional<Probe> probe(udp::socket& socket, const udp::endpoint& to, qm::io::Clock::time_point origin)
{
    const auto host_now = [&] { return host_time_at(origin, std::chrono::steady_clock::now()); };
    Probe probe;
    probe.sent = host_now();
    const auto ping = encode_measurement_message(kPing, std::vector<PayloadEntry>{HostTime{probe.sent}});
    socket.send_to(asio::buffer(*ping), to);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    // Spins without sleeping, so the arrival is noticed at once. A sleep here would lengthen the
    // measured round trip and shift its middle away from the moment the peer answered.
    while (socket.available() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
    }
    Bytes buffer(512);
    udp::endpoint from;
    buffer.resize(socket.receive_from(asio::buffer(buffer), from));
    // Stamped before the parsing, which would otherwise count as travel time.
    probe.arrived = host_now();
    const auto message = parse_measurement_message(buffer);
    std::vector<PayloadEntry> entries;
    if (!message || message->message_type != kPong || !decode_payload_entries(message->payload, entries)) {
        return std::nullopt;
    }
    for (const auto& entry : entries) {
        if (const auto* g = std::get_if<GhostTime>(&entry)) {
            probe.ghost = g->time;
        }
    }
    return probe;
}

// Of a few probes the one with the shortest round trip: its middle is the surest.
std::optional<Probe> best_probe(udp::socket& socket, const udp::endpoint& to,
                                qm::io::Clock::time_point origin)
{
    // The peer reads its clock somewhere between sending and arrival, so the middle is wrong by at
    // most half the round trip: 200 us there and back leaves at most 100 us. Lost probes are
    // skipped, and nullopt means that all five were lost.
    std::optional<Probe> best;
    for (int i = 0; i < 5; ++i) {
        const auto p = probe(socket, to, origin);
        if (p && (!best || p->arrived - p->sent < best->arrived - best->sent)) {
            best = p;
        }
        std::this_thread::sleep_for(10ms);
    }
    return best;
}

// How far LinkHut's ghost time lies from ours at the middle of the probe's round trip.
std::int64_t error_us(const Probe& p, const GhostXForm& xform)
{
    // Sent at 1,000,000 us and arrived at 1,000,200 us gives 1,000,100 us, and the pong's ghost
    // time is compared with our transform there. A positive result means LinkHut is ahead of us.
    const TimeSpan middle = TimeSpan::from_us((p.sent.us() + p.arrived.us()) / 2);
    return p.ghost.us() - host_to_ghost(xform, middle).us();
}

} // namespace

TEST(LinkHutMeasurement, OurTransformReadsItsGhostTimeNowAndThirtySecondsOn)
{
    if (!std::filesystem::exists("/usr/bin/LinkHut") || !std::filesystem::exists("/usr/bin/jackd")) {
        GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
    }
    asio::io_context io;
    // Joined before LinkHut is launched, so its early announcements are not missed.
    qm::link::test::GroupCapture capture;
    // The process id in the name keeps test runs at the same time from sharing a server name.
    const std::string server = "qm-linkhut-mx-" + std::to_string(::getpid());
    auto linkhut = qm::test::ChildProcess::start(
        {"/usr/bin/python3", (qm::test::source_dir() / "tests/support/linkhut-driver").string(), "--server",
         server, "--keys", "a", "--seconds", "50"});
    ASSERT_TRUE(linkhut);

    std::optional<Heard> heard;
    const auto listen_until = std::chrono::steady_clock::now() + 20s;
    // Reading the driver and looking for an ALIVE take turns, because both happen on this one
    // thread.
    while (!heard && std::chrono::steady_clock::now() < listen_until) {
        drain(*linkhut, 20ms);
        heard = linkhut_alive(capture);
    }
    ASSERT_TRUE(heard) << "no ALIVE of LinkHut's with a measurement endpoint" << linkhut->stderr_text();

    // Our measurement socket on 0.0.0.0 with its responder routing the pongs, and the service.
    const auto clock = std::make_shared<qm::io::SteadyClock>();
    // An origin 1 s back keeps host times off 0, a value with which a pong yields no sample pair.
    const auto origin = clock->now() - 1s;
    auto opened = qm::io::open_udp_socket(io.get_executor(), qm::io::UdpSocketOptions{});
    ASSERT_TRUE(opened);
    const auto socket = std::make_shared<udp::socket>(std::move(*opened.socket));
    const auto routes = std::make_shared<PongRoutes>();
    // Optional so that the tasks can be ended by hand at the close of the test, before the context
    // runs for the last time.
    std::optional<TaskSet> tasks(io.get_executor());
    start_ping_responder(*tasks, socket, routes, std::nullopt, *clock);
    TaskLifecycle lifecycle;
    auto [request_tx, request_rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
    auto [result_tx, result_rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
    tasks->spawn(run_measurement_service(MeasurementService{clock,
                                                            origin,
                                                            socket,
                                                            std::make_shared<Notify>(),
                                                            std::move(result_tx),
                                                            routes,
                                                            make_measurements(),
                                                            {}},
                                         subscribe(lifecycle), std::move(request_rx)));
    // The service has to acknowledge its start before it is sent a request, so the test waits for
    // the start to complete.
    bool started = false;
    asio::co_spawn(io, start_lifecycle(lifecycle), [&](std::exception_ptr) { started = true; });
    ASSERT_TRUE(qm::test::run_until(io, [&] { return started; }));

    PeerState peer;
    peer.node_id = heard->node_id;
    peer.session_id = heard->session_id;
    peer.measurement_endpoint = heard->measurement_endpoint;
    ASSERT_FALSE(request_tx.try_send(measure_peer_event::MeasurePeer{peer, heard->session_id}));
    std::optional<MeasurePeerEvent> result;
    // The predicate both fetches and tests the result. The 8 s are longer than the 5.3 s after
    // which a silent peer is given up, so a LinkHut that does not answer is reported through the
    // slope below and not as a time-out here.
    ASSERT_TRUE(qm::test::run_until(
        io, [&] { return (result = result_rx.try_receive()).has_value(); }, 8s));
    const auto measured = std::get<measure_peer_event::MeasurementResult>(*result);
    EXPECT_EQ(measured.session_id, heard->session_id);
    // The failure result has slope 0, a successful one slope 1.
    ASSERT_EQ(measured.xform.slope, 1.0) << "LinkHut did not answer: the failure result";

    // A separate socket, so these pongs come to the test and not to the service's responder.
    udp::socket prober(io, udp::endpoint(udp::v4(), 0));
    const udp::endpoint to(heard->measurement_endpoint.address, heard->measurement_endpoint.port);
    const auto now = best_probe(prober, to, origin);
    ASSERT_TRUE(now) << "no pong for the probe";
    EXPECT_LE(std::abs(error_us(*now, measured.xform)), 500)
        << "round trip " << (now->arrived - now->sent).us();

    drain(*linkhut, 30s);
    // Compared through the transform measured 30 s earlier, not a new one. The bound is wider than
    // the first: 1000 us instead of 500.
    const auto later = best_probe(prober, to, origin);
    ASSERT_TRUE(later) << "no pong for the probe 30 s on";
    EXPECT_LE(std::abs(error_us(*later, measured.xform)), 1000)
        << "round trip " << (later->arrived - later->sent).us();

    // Closing the socket ends its pending receive, dropping the set ends the tasks, and the last
    // run lets their handlers finish while everything they refer to still exists.
    socket->close();
    tasks.reset();
    qm::test::settle(io);
    EXPECT_TRUE(linkhut->stop(5s).has_value());
}
