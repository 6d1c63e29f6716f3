// The measurement service on loopback: the fit, send_ping, a silent peer on the manual clock (the timer's
// pings and the failure, also when every timer ping fails to go out), a ping responder as the measured
// peer, pongs that add nothing, the registrations of measurements that overlap, the ways a running
// measurement is dropped, and the service's own bounds: measurements side by side, the pause before a
// peer that did not answer is measured again, and the waiting line.
#include "net/link/node/measurement.hpp"

#include "net/link/discovery/datagrams.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;
using measure_peer_event::MeasurementResult;
using measure_peer_event::MeasurePeer;
using qm::test::run_until;
using qm::test::settle;

namespace {

// Port 0 lets the system choose, so each socket of a test gets a free port of its own.
const udp::endpoint kLoopback{asio::ip::address_v4::loopback(), 0};
// A ghost clock 7.3 s behind host time: host time 1 s reads as -6.3 s there.
const TimeSpan kIntercept = TimeSpan::from_us(-7'300'000);

// An id with the same character in every byte, easy to find in a log: node('T') prints as
// 0x5454545454545454.
NodeId node(char c)
{
    NodeId id;
    id.bytes.fill(static_cast<std::uint8_t>(c));
    return id;
}
const SessionId kSession{node('S')};

// Address and port in the form the log lines use, so the tests can build the lines they expect.
std::string text(const udp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// to_v4 throws for an IPv6 address; the sockets here are all IPv4 loopback.
EndpointV4 v4(const udp::endpoint& endpoint)
{
    return {endpoint.address().to_v4(), endpoint.port()};
}

qm::io::SharedUdpSocket loopback_socket(asio::io_context& io)
{
    return std::make_shared<udp::socket>(io, kLoopback);
}

// The entries go in as listed, repeated kinds included, which lets a test put together pongs that
// a regular peer would not send.
Bytes pong(const std::vector<PayloadEntry>& entries)
{
    auto datagram = encode_measurement_message(kPong, entries);
    EXPECT_TRUE(datagram) << datagram.error();
    return *datagram;
}

// A pong of the measured session that gives exactly one pair.
Bytes good_pong()
{
    // Without a PrevGhostTime there is no second pair. Arriving at host time 1 s, it gives 5 s of
    // ghost time at 1 s, an offset of 4 s.
    return pong({HostTime{TimeSpan::from_us(1'000'000)}, SessionMembership{kSession},
                 GhostTime{TimeSpan::from_us(5'000'000)}});
}

// Each ping the measurement tried to send: its entries, and whether the test refused it.
struct SendLog
{
    std::vector<std::vector<PayloadEntry>> attempts;
    std::set<std::size_t> refused; // by attempt number
    // Attempt 0, the initial ping, still goes out; those that follow are refused.
    bool refuse_all_after_first = false;
};

asio::awaitable<qm::Result<std::size_t>> logged_send(std::shared_ptr<SendLog> sends,
                                                     qm::io::SharedUdpSocket socket,
                                                     std::vector<PayloadEntry> entries, EndpointV4 endpoint)
{
    // Taken before the entries are appended, so numbering starts at 0. The attempt is logged
    // before it can be refused, so `attempts` counts refused pings as well.
    const std::size_t attempt = sends->attempts.size();
    sends->attempts.push_back(entries);
    if (sends->refused.count(attempt) != 0 || (sends->refuse_all_after_first && attempt > 0)) {
        co_return qm::make_error("refused by the test");
    }
    co_return co_await send_ping(std::move(socket), std::move(entries), endpoint);
}

// A ping without a HostTime gives 0, which stands apart from real values because the rig keeps its
// host times off 0.
TimeSpan host_time_of(const std::vector<PayloadEntry>& entries)
{
    for (const auto& entry : entries) {
        if (const auto* h = std::get_if<HostTime>(&entry)) {
            return h->time;
        }
    }
    return {};
}

// Our measurement socket with a responder that routes its pongs, the service under a running lifecycle,
// and a plain peer socket the test reads and answers from.
struct MeasurementRig : ::testing::Test
{
    // Declared first and so destroyed last, after the sockets, queues and tasks that belong to it.
    asio::io_context io;
    std::shared_ptr<qm::io::Clock> clock = std::make_shared<qm::io::ManualClock>();
    qm::io::Clock::time_point origin;
    qm::io::SharedUdpSocket socket = loopback_socket(io);
    qm::io::SharedUdpSocket peer = loopback_socket(io);
    // Shared by the responder, which looks up the sender of a pong here, and the service, which
    // enters an endpoint while it measures it.
    std::shared_ptr<PongRoutes> routes = std::make_shared<PongRoutes>();
    std::shared_ptr<Measurements> measurements = make_measurements();
    std::shared_ptr<Notify> cancel = std::make_shared<Notify>();
    std::shared_ptr<SendLog> sends = std::make_shared<SendLog>();
    TaskLifecycle lifecycle;
    std::optional<qm::io::QueueSender<MeasurePeerEvent>> requests;
    // A second sender into the result queue. With it a test can fill the queue's one place and
    // hold a finished measurement at its delivery.
    std::optional<qm::io::QueueSender<MeasurePeerEvent>> results_tx;
    std::optional<qm::io::QueueReceiver<MeasurePeerEvent>> results;
    std::optional<TaskSet> tasks;
    // Copied into the service by start(), so a test has to set its bounds before that call.
    MeasurementParameters parameters;
    qm::test::LogCapture log{{qm::log::target_logger(kMeasurementLogTarget)}, 10'000};

    // Valid as long as the rig runs on the manual clock; after start() with a steady clock this
    // cast must not be used.
    qm::io::ManualClock& manual() { return static_cast<qm::io::ManualClock&>(*clock); }

    // Wires the responder, the two queues and the service together and returns once the service
    // has acknowledged its start. A clock handed in has to replace the default before the origin
    // is computed, or the origin would belong to another clock.
    void start(std::shared_ptr<qm::io::Clock> with_clock = nullptr)
    {
        if (with_clock) {
            clock = std::move(with_clock);
        }
        origin = clock->now() - 1s; // no host time of the test is 0
        tasks.emplace(io.get_executor());
        start_ping_responder(*tasks, socket, routes, std::nullopt, *clock);
        auto [request_tx, request_rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
        auto [result_tx, result_rx] = qm::io::make_queue<MeasurePeerEvent>(io.get_executor(), 1);
        requests.emplace(std::move(request_tx));
        // Copied before the original is moved into the service below; the other way round the rig
        // would keep a moved-from sender.
        results_tx.emplace(result_tx);
        results.emplace(std::move(result_rx));
        MeasurementService service{clock,  origin,       socket,    cancel, std::move(result_tx),
                                   routes, measurements, parameters};
        // Captures the shared log, so flags a test sets later still take effect, and passes on to
        // the real send_ping unless the attempt is refused.
        service.ping_sender = [sends = sends](qm::io::SharedUdpSocket s, std::vector<PayloadEntry> e,
                                              EndpointV4 to) {
            return logged_send(sends, s, std::move(e), to);
        };
        tasks->spawn(
            run_measurement_service(std::move(service), subscribe(lifecycle), std::move(request_rx)));
        run(start_lifecycle(lifecycle));
    }
    // Sockets are closed first, which ends pending receives, then the tasks are dropped, then the
    // context runs so that their handlers finish while the members still exist.
    void TearDown() override
    {
        socket->close();
        peer->close();
        tasks.reset();
        settle(io);
    }

    // Runs a coroutine to its end on this thread. An exception counts as an end too and is not
    // reported, so steps that can fail must store their result where the test can look.
    void run(asio::awaitable<void> step)
    {
        bool done = false;
        asio::co_spawn(io, std::move(step), [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(run_until(io, [&] { return done; }));
    }

    // Without an endpoint the peer state is left as it is by default. The settle lets the service
    // take the request, which empties the queue's one place for the next and lets the initial ping
    // go out.
    void request(const std::optional<udp::endpoint>& endpoint, NodeId id = node('N'),
                 SessionId session = kSession)
    {
        PeerState peer_state;
        peer_state.node_id = id;
        peer_state.session_id = session;
        if (endpoint) {
            peer_state.measurement_endpoint = v4(*endpoint);
        }
        // try_send reports a failure through a true value, hence ASSERT_FALSE.
        ASSERT_FALSE(requests->try_send(MeasurePeer{peer_state, session}));
        settle(io);
    }

    // How many measurements of the node at the endpoint have started.
    std::size_t started(char id, const udp::endpoint& endpoint, char session)
    {
        // Read from the log, so the number covers the whole test so far: a second measurement of
        // the same node, endpoint and session makes it 2.
        settle(io);
        return log.count("info measuring peer " + fmt_node_id_hex(node(id)) + " at " + text(endpoint) +
                         " for session " + fmt_node_id_hex(node(session)));
    }

    // The results delivered so far, in order.
    std::vector<MeasurementResult> all_results()
    {
        // The queue holds one result. Taking it makes room, and the settle inside result() lets a
        // measurement that waits to deliver put in the next, so the loop collects them all.
        std::vector<MeasurementResult> delivered;
        while (auto r = result()) {
            delivered.push_back(*r);
        }
        return delivered;
    }

    std::optional<MeasurementResult> result()
    {
        // Runs what is ready before looking, so an empty answer means that nothing is due at the
        // clock's present time, not that the context has yet to run.
        settle(io);
        auto event = results->try_receive();
        if (!event) {
            return std::nullopt;
        }
        return std::get<MeasurementResult>(*event);
    }

    // The pings that reached the peer socket since the last look.
    std::vector<std::vector<PayloadEntry>> peer_pings()
    {
        settle(io);
        std::vector<std::vector<PayloadEntry>> pings;
        // available() is above 0 while a datagram waits, so the blocking receive returns at once.
        // This needs the peer socket to itself: it does not go together with a ping responder on
        // that socket.
        while (peer->available() > 0) {
            Bytes buffer(512);
            udp::endpoint from;
            buffer.resize(peer->receive_from(asio::buffer(buffer), from));
            const auto message = parse_measurement_message(buffer);
            EXPECT_TRUE(message && message->message_type == kPing);
            std::vector<PayloadEntry> entries;
            EXPECT_TRUE(message && decode_payload_entries(message->payload, entries));
            pings.push_back(entries);
        }
        return pings;
    }

    // Into the measurement's pong queue as the responder would route it from the peer.
    void inject(const Bytes& datagram)
    {
        // Skips the socket and stamps the arrival with the rig's clock, so on the manual clock the
        // arrival is exact. The measurement must be running, or there is no route to put the pong
        // in.
        routes->with([&](auto& map) {
            const auto route = map.find(peer->local_endpoint());
            ASSERT_NE(route, map.end());
            ASSERT_FALSE(route->second.try_send(PongItem{datagram, peer->local_endpoint(), clock->now()}));
        });
        settle(io);
    }

    // From the peer socket to ours, through our responder's routing.
    void answer(const Bytes& datagram)
    {
        // The long way, for tests about the routing itself: once nothing is left to read on our
        // socket the responder has taken the datagram, and the settle lets it be routed and
        // handled.
        peer->send_to(asio::buffer(datagram), socket->local_endpoint());
        ASSERT_TRUE(run_until(
            io, [&] { return socket->available() == 0; }, 2s));
        settle(io);
    }

    void advance(std::chrono::milliseconds total)
    {
        // Small steps with a settle after each, so that a timer due at 50 ms runs at 50 ms and
        // sets its next one from there. One jump of 5.3 s would make it fire late. Totals that are
        // not multiples of 10 ms are rounded up: 15 ms advances 20.
        for (auto step = 0ms; step < total; step += 10ms) {
            manual().advance(10ms);
            settle(io);
        }
    }

    bool has_route(const udp::endpoint& endpoint)
    {
        return routes->with([&](auto& map) { return map.count(endpoint) == 1; });
    }
};

TEST(GhostXFormFromSamples, OneRateAndTheMedianOffset)
{
    struct Case
    {
        const char* name;
        std::vector<SamplePair> samples;
        GhostXForm expected;
    };
    const auto us = [](std::int64_t v) { return TimeSpan::from_us(v); };
    const double inf = std::numeric_limits<double>::infinity();
    // A pair is a host time and the offset seen there, and the expected intercept is the median
    // offset. With two pairs it is the larger, 30 of 10 and 30. With four, the offsets sort to 1,
    // 10, 15, 40 and the middle two average 12.5, which rounds to 13. An empty list gives slope 0,
    // the mark of a failed measurement.
    const std::vector<Case> cases{
        {"none: a failed measurement", {}, {0.0, us(0)}},
        {"one pair, rounded", {{123.0, 250.4}}, {1.0, us(250)}},
        {"two pairs: the larger offset", {{0, 10.0}, {5, 30.0}}, {1.0, us(30)}},
        {"three pairs: one rate, the median", {{0, 100.0}, {1000, 101.0}, {2000, 102.0}}, {1.0, us(101)}},
        {"unsorted, one host time", {{7, 102.0}, {7, 100.0}, {7, 250.0}}, {1.0, us(102)}},
        {"four pairs: the mean of the middle two",
         {{0, 1.0}, {1, 40.0}, {2, 10.0}, {3, 15.0}},
         {1.0, us(13)}},
        {"halves away from zero", {{0, -2.5}}, {1.0, us(-3)}},
        {"an infinite outlier", {{0, 5.0}, {1, inf}, {2, 6.0}}, {1.0, us(6)}},
        {"saturated", {{0, inf}}, {1.0, us(std::numeric_limits<std::int64_t>::max())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ghost_xform_from_samples(c.samples), c.expected);
    }
}

// Uses the rig's sockets without start(), so no service runs and send_ping is tested on its own.
TEST_F(MeasurementRig, SendPingEncodesAndSendsOrGivesTheCodecsError)
{
    // An entry takes 16 bytes, 8 of header and 8 of value. Forty make 640, and with the 9 bytes in
    // front of the payload that is the 649 of the expected error.
    std::vector<PayloadEntry> too_many(40, HostTime{TimeSpan::from_us(1)});
    // One microsecond more than a signed 64-bit count can hold. The nanoseconds need 128 bits,
    // because the limit is already multiplied by 1000 here.
    const TimeSpan beyond = TimeSpan::from_ns(Int128{std::numeric_limits<std::int64_t>::max()} * 1000 + 1000);
    struct Case
    {
        const char* name;
        std::vector<PayloadEntry> entries;
        std::string error; // empty: sent
    };
    const std::vector<Case> cases{
        {"sent", {HostTime{TimeSpan::from_us(42)}, PrevGhostTime{TimeSpan::from_us(-7)}}, ""},
        {"a time beyond 64 bits", {HostTime{beyond}}, "protocol error: time out of range"},
        {"larger than a datagram", too_many,
         "encoding error: encoded message of 649 bytes exceeds the maximum of 512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qm::Result<std::size_t>> sent;
        // The lambda captures by reference and is a temporary, yet stays valid while its coroutine
        // runs, because run() does not return before the end and the temporary lives until the
        // full expression is over.
        run([&]() -> asio::awaitable<void> {
            sent = co_await send_ping(socket, c.entries, v4(peer->local_endpoint()));
        }());
        ASSERT_TRUE(sent);
        const auto pings = peer_pings();
        if (c.error.empty()) {
            ASSERT_TRUE(*sent) << sent->error();
            EXPECT_EQ(**sent, encode_measurement_message(kPing, c.entries)->size());
            ASSERT_EQ(pings.size(), 1U);
            EXPECT_EQ(pings[0], c.entries);
        } else {
            ASSERT_FALSE(*sent);
            EXPECT_EQ(sent->error(), c.error);
            EXPECT_TRUE(pings.empty()) << "nothing sent";
        }
    }
    // One line for three cases: a ping that cannot be encoded fails before it is announced in the
    // log.
    EXPECT_EQ(log.count("debug sending ping message to measurement endpoint " + text(peer->local_endpoint())),
              1U);
}

// Whether every timer ping fails to go out; the peer never answers either way.
class SilentPeer : public MeasurementRig, public ::testing::WithParamInterface<bool>
{
};

// Runs once with every ping sent and once with all but the first refused. The schedule and the
// failure must be the same in both, so a failed send may not end the measurement or shift its
// timer.
TEST_P(SilentPeer, TimerPingsAtTheirTimesThenTheFailureResult)
{
    sends->refuse_all_after_first = GetParam();
    start();
    const std::string endpoint = text(peer->local_endpoint());
    request(peer->local_endpoint());
    // The ticks come at 50 ms and then every 1050 ms, which puts the sixth at 50 + 5 * 1050 = 5300
    // ms. This stops one 10 ms step short of it.
    advance(5290ms);
    EXPECT_FALSE(result()) << "the failure comes at the tick 5.3 s after the start";
    advance(10ms);

    std::vector<std::int64_t> sent_ms;
    for (const auto& attempt : sends->attempts) {
        // Host time read 1000 ms when the measurement began, because of the origin in start();
        // subtracting that leaves milliseconds since the request.
        sent_ms.push_back(host_time_of(attempt).us() / 1000 - 1000);
    }
    EXPECT_EQ(sent_ms, (std::vector<std::int64_t>{0, 50, 1100, 2150, 3200, 4250}));
    // Refused pings are in `attempts` but never reach the socket, so the peer sees the initial one
    // alone.
    EXPECT_EQ(peer_pings().size(), GetParam() ? 1U : 6U);
    // Six ticks for five timer pings: the last, number 5, gives up instead of sending.
    for (int n = 0; n <= 5; ++n) {
        EXPECT_EQ(log.count("info measurements_start " + std::to_string(n)), 1U) << n;
    }
    EXPECT_EQ(log.count("info measuring " + endpoint + " failed"), 1U);
    EXPECT_EQ(log.count("debug Failed to send ping to " + endpoint + ": refused by the test"),
              GetParam() ? 5U : 0U);
    EXPECT_EQ(result(), (MeasurementResult{kSession, GhostXForm{}}));
    EXPECT_FALSE(has_route(peer->local_endpoint())) << "released with the result";
    // Time enough for another tick, had the timer survived the failure.
    advance(2000ms);
    EXPECT_TRUE(sends->attempts.size() == 6 && !result()) << "nothing more";
}

INSTANTIATE_TEST_SUITE_P(TimerPings, SilentPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EveryTimerPingFails" : "AllSent"; });

// The measured peer is a ping responder with the test's transform, on the manual or the real clock.
struct ResponsiveCase
{
    const char* name;
    bool real_clock;
    // On the manual clock no time passes between ping and pong, which leaves 1 us for rounding.
    // The steady clock adds real round trips and scheduling.
    std::int64_t tolerance_us;
};

class ResponsivePeer : public MeasurementRig, public ::testing::WithParamInterface<ResponsiveCase>
{
};

TEST_P(ResponsivePeer, ItsGhostTimeIsRecovered)
{
    if (GetParam().real_clock) {
        start(std::make_shared<qm::io::SteadyClock>());
    } else {
        start();
    }
    const GhostXForm theirs{1.0, kIntercept};
    // The peer counts host time from the same origin, so its transform is also the exact answer
    // the measurement should come to.
    start_ping_responder(*tasks, peer, std::make_shared<PongRoutes>(),
                         PingResponder{std::make_shared<Guarded<SessionId>>(kSession),
                                       std::make_shared<Guarded<GhostXForm>>(theirs),
                                       std::make_shared<std::atomic<bool>>(false), origin},
                         *clock);
    request(peer->local_endpoint());
    std::optional<MeasurementResult> measured;
    // result() runs the context itself each time the condition is checked. The 3 s are below the
    // 5.3 s of a failure, so a result in time comes from the pongs.
    ASSERT_TRUE(run_until(
        io, [&] { return (measured = result()).has_value(); }, 3s));
    EXPECT_EQ(measured->session_id, kSession);
    EXPECT_EQ(measured->xform.slope, 1.0);
    const TimeSpan now = host_time_at(origin, clock->now());
    // Both slopes are 1, so the difference at any moment equals the difference of the intercepts.
    const auto error = host_to_ghost(measured->xform, now).us() - host_to_ghost(theirs, now).us();
    EXPECT_LE(std::abs(error), GetParam().tolerance_us)
        << "measured intercept " << measured->xform.intercept.us();

    const std::string endpoint = text(peer->local_endpoint());
    // Logged once although eleven pongs came in.
    EXPECT_EQ(log.count("info received pong message from " + endpoint), 1U);
    EXPECT_EQ(log.count("debug measuring " + endpoint + " done"), 1U);
    if (!GetParam().real_clock) {
        // 21 pairs from the answer to the initial ping and ten answers with two pairs each; the 11th pong
        // has sent the 12th ping.
        EXPECT_EQ(sends->attempts.size(), 12U);
        EXPECT_EQ(log.count_starting("info measurements_start"), 0U) << "no timer tick came between";
    }
    // The route is released after the result is delivered, so the context runs once more before
    // the check.
    settle(io);
    EXPECT_FALSE(has_route(peer->local_endpoint()));
}

INSTANTIATE_TEST_SUITE_P(Clocks, ResponsivePeer,
                         ::testing::Values(ResponsiveCase{"ManualClock", false, 1},
                                           ResponsiveCase{"SteadyClock", true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasurementRig, PongsThatAddNoPairOrAreNotAnsweredAtAll)
{
    start();
    // The 8 bytes that open a measurement message plus its type: the shortest complete header,
    // with no payload.
    Bytes nine(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end());
    nine.push_back(kPong);
    Bytes eight(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end());
    Bytes truncated = nine; // "__ht" with 4 of its 8 bytes
    truncated.insert(truncated.end(), {'_', '_', 'h', 't', 0, 0, 0, 8, 1, 2, 3, 4});
    const auto us = [](std::int64_t v) { return TimeSpan::from_us(v); };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char* name;
        Bytes datagram;
        // The next ping depends on the session in the pong, not on a usable pair: zero times are
        // still answered, a pong without a session is not.
        bool answered; // the next ping goes out
        std::size_t pairs;
        std::string line; // logged once, when not empty
    };
    // A pong with both ghost times normally gives two pairs. In the two overflow cases one is
    // left, so a value out of range costs a pair and not the measurement.
    const std::vector<Case> cases{
        {"GhostTime 0", pong({HostTime{us(1000)}, SessionMembership{kSession}, GhostTime{us(0)}}), true, 0,
         ""},
        {"HostTime 0", pong({HostTime{us(0)}, SessionMembership{kSession}, GhostTime{us(9000)}}), true, 0,
         ""},
        {"no GhostTime", pong({HostTime{us(1000)}, SessionMembership{kSession}}), true, 0, ""},
        {"last entry of a kind wins",
         pong({HostTime{us(0)}, GhostTime{us(0)}, SessionMembership{SessionId{node('T')}}, HostTime{us(1000)},
               SessionMembership{kSession}, GhostTime{us(5000)}}),
         true, 1, ""},
        {"no session", pong({HostTime{us(1000)}, GhostTime{us(9000)}}), false, 0, ""},
        {"9 bytes", nine, false, 0, ""},
        {"a ping",
         *encode_measurement_message(
             kPing,
             std::vector<PayloadEntry>{HostTime{us(1000)}, SessionMembership{kSession}, GhostTime{us(9000)}}),
         false, 0, ""},
        {"8 bytes", eight, false, 0,
         "failed to parse pong message header from {}: protocol error: invalid message size"},
        {"a truncated entry", truncated, false, 0, "malformed pong payload from {}: "},
        {"host time plus arrival beyond 64 bits",
         pong({HostTime{us(max)}, SessionMembership{kSession}, GhostTime{us(1000)}, PrevGhostTime{us(1000)}}),
         true, 1, ""},
        {"both ghost times beyond 64 bits",
         pong({HostTime{us(1000)}, SessionMembership{kSession}, GhostTime{us(max)}, PrevGhostTime{us(max)}}),
         true, 1, ""},
    };
    const std::string from = text(peer->local_endpoint());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh measurement for each case. The one before has delivered its result and given up
        // its route, so the same endpoint can be used again.
        request(peer->local_endpoint());
        ASSERT_EQ(peer_pings().size(), 1U) << "the initial ping";
        // The queue of pings was emptied just above, so what the next check counts is the reaction
        // to this datagram.
        inject(c.datagram);
        EXPECT_EQ(peer_pings().size(), c.answered ? 1U : 0U);
        if (!c.line.empty()) {
            const std::string line = fmt::format(fmt::runtime("debug " + c.line), from);
            EXPECT_EQ(log.count_starting(line), 1U) << line;
        }
        // Each good pong gives one pair: the case's pairs and these make 21 with the last.
        for (std::size_t i = 0; i + 1 < 21 - c.pairs; ++i) {
            inject(good_pong());
        }
        EXPECT_FALSE(result()) << "one pair short";
        inject(good_pong());
        const auto measured = result();
        ASSERT_TRUE(measured);
        // The manual clock has not moved, so the pongs arrive at host time 1 s, the same as their
        // HostTime, and the middle is 1 s. At most one pair of 21 comes from the case itself, and
        // the median ignores it.
        EXPECT_EQ(measured->xform, (GhostXForm{1.0, us(4'000'000)}))
            << "5 s of ghost time at 1 s of host time";
        // Throws away the pings the good pongs caused, so the next case starts with an empty
        // socket.
        peer_pings();
    }
}

// The peer answers for another session: it has left the measured one, so the measurement fails at once
// (the failure result, no further ping) instead of 5 s later at its time-out.
TEST_F(MeasurementRig, APongForAnotherSessionFailsTheMeasurementAtOnce)
{
    start();
    request(peer->local_endpoint());
    ASSERT_EQ(peer_pings().size(), 1U) << "the initial ping";
    // Gives the measurement one pair first, to show that pairs already gathered do not save it.
    inject(good_pong());
    ASSERT_EQ(peer_pings().size(), 1U);
    inject(pong({HostTime{TimeSpan::from_us(1000)}, SessionMembership{SessionId{node('T')}},
                 GhostTime{TimeSpan::from_us(9)}}));
    EXPECT_EQ(peer_pings().size(), 0U);
    const auto measured = result();
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->xform, GhostXForm{}) << "the failure result, though one pair was in";
    EXPECT_EQ(log.count("info measuring " + text(peer->local_endpoint()) +
                        " failed: it answers for session 0x5454545454545454 now"),
              1U);
}

TEST_F(MeasurementRig, ASecondMeasurementOfThePeerAbortsTheFirst)
{
    start();
    // The blank result takes the only place in the queue, so the first measurement fails but
    // cannot deliver and keeps its registration.
    ASSERT_FALSE(results_tx->try_send(MeasurementResult{})) << "results wait: the first stays registered";
    request(peer->local_endpoint());
    advance(5300ms);
    ASSERT_EQ(log.count("info measuring " + text(peer->local_endpoint()) + " failed"), 1U);
    peer_pings();

    // The same node id at a new endpoint. The second measurement therefore replaces the first in
    // the registration by node, while the two routes differ.
    const auto second = loopback_socket(io);
    start_ping_responder(*tasks, second, std::make_shared<PongRoutes>(),
                         PingResponder{std::make_shared<Guarded<SessionId>>(kSession),
                                       std::make_shared<Guarded<GhostXForm>>(GhostXForm{1.0, kIntercept}),
                                       std::make_shared<std::atomic<bool>>(false), origin},
                         *clock);
    request(second->local_endpoint());
    // Done without advancing the clock, since the responder answers at once.
    ASSERT_EQ(log.count("debug measuring " + text(second->local_endpoint()) + " done"), 1U);

    // The first's route is still registered, but nothing of the first listens on it any more.
    ASSERT_TRUE(has_route(peer->local_endpoint()));
    // Sent over the socket, because the point is what the responder does when it finds a route
    // whose receiver is gone.
    answer(good_pong());
    EXPECT_TRUE(peer_pings().empty()) << "an aborted pong receiver answers nothing";
    EXPECT_FALSE(has_route(peer->local_endpoint())) << "the responder dropped the dead route";

    std::vector<MeasurementResult> delivered;
    while (auto r = result()) {
        delivered.push_back(*r);
    }
    // The blank one, the first measurement's failure and the second's success. The order of the
    // last two is left open, so they are counted and not compared by position.
    ASSERT_EQ(delivered.size(), 3U);
    EXPECT_EQ(delivered[0], MeasurementResult{});
    EXPECT_TRUE(std::count(delivered.begin(), delivered.end(), MeasurementResult{kSession, {}}) == 1);
    EXPECT_TRUE(
        std::count(delivered.begin(), delivered.end(), MeasurementResult{kSession, {1.0, kIntercept}}) == 1);
    EXPECT_TRUE(routes->get().empty());
}

TEST_F(MeasurementRig, ANewMeasurementOfTheEndpointKeepsItsRouteWhenTheOlderOneIsReleased)
{
    start();
    // Holds the older measurement at its delivery, so that it is still registered when the newer
    // one takes over the endpoint.
    ASSERT_FALSE(results_tx->try_send(MeasurementResult{}));
    request(peer->local_endpoint(), node('A'));
    advance(5300ms);
    peer_pings();
    request(peer->local_endpoint(), node('B')); // the same endpoint, another node: it takes the route
    ASSERT_EQ(peer_pings().size(), 1U);

    // Taking the blank result frees the place. The result() that follows runs the context, so the
    // older failure is delivered and its registration released while the newer measurement is
    // running.
    ASSERT_EQ(std::get<MeasurementResult>(*results->try_receive()), MeasurementResult{});
    EXPECT_EQ(result(), (MeasurementResult{kSession, {}})) << "the older one's failure, and its release";
    // A release must take away its own route alone. Removing whatever stands at the endpoint would
    // cut the newer measurement off from its pongs.
    ASSERT_TRUE(has_route(peer->local_endpoint())) << "the newer route stays";
    for (int i = 0; i < 21; ++i) {
        answer(good_pong());
    }
    // 5 s of ghost time against the middle of 1 s and the arrival, 5.3 s later.
    const std::int64_t arrival = host_time_at(origin, clock->now()).us();
    // The pongs arrive at host time 6.3 s. The middle of 1 s and 6.3 s is 3.65 s, so the expected
    // offset is 5 - 3.65 = 1.35 s.
    EXPECT_EQ(result(),
              (MeasurementResult{kSession, {1.0, TimeSpan::from_us(5'000'000 - (1'000'000 + arrival) / 2)}}));
    EXPECT_TRUE(routes->get().empty());
}

TEST_F(MeasurementRig, APeerWithoutEndpointGetsTheZeroResultAtOnce)
{
    start();
    request(std::nullopt);
    // The same zero result as after a time-out, so the receiver of results needs one way to see a
    // failure. No ping is tried and the clock does not have to move.
    EXPECT_EQ(result(), (MeasurementResult{kSession, GhostXForm{}}));
    EXPECT_TRUE(sends->attempts.empty());
    EXPECT_TRUE(peer_pings().empty());
    EXPECT_EQ(log.count("info peer " + fmt_node_id_hex(node('N')) +
                        " has no measurement endpoint; can't measure session " + fmt_node_id_hex(kSession)),
              1U);
}

TEST_F(MeasurementRig, ARunningMeasurementIsDroppedByALifecycleRestartOrTheCancelSignal)
{
    start();
    struct Case
    {
        const char* name;
        std::function<void()> drop;
    };
    const std::vector<Case> cases{
        {"lifecycle restart",
         [&] {
             // The start follows at once, so the service must drop its measurement at the stop and
             // still be there to acknowledge the new generation.
             run(stop_lifecycle(lifecycle));
             run(start_lifecycle(lifecycle));
         }},
        {"cancel signal", [&] { cancel->notify_waiters(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request(peer->local_endpoint());
        // Past the first timer ping at 50 ms, so the measurement is dropped with its timer under
        // way.
        advance(100ms);
        ASSERT_EQ(peer_pings().size(), 2U) << "the initial ping and the first timer ping";
        c.drop();
        settle(io);
        EXPECT_FALSE(has_route(peer->local_endpoint())) << "the registration is released";
        // Longer than the 5.3 s a measurement can take: a timer or a failure that outlived the
        // drop would show in this time.
        advance(6000ms);
        EXPECT_TRUE(peer_pings().empty());
        EXPECT_FALSE(result()) << "nothing delivered";
        // A request without an endpoint is answered at once, a quick sign that the service still
        // takes requests.
        request(std::nullopt);
        EXPECT_EQ(result(), (MeasurementResult{kSession, GhostXForm{}})) << "the service goes on";
    }
}

// Peers in sessions of their own that never answer, two measured side by side.
TEST_F(MeasurementRig, MeasuresSideBySideWithinItsBoundOneNodeAndOneEndpointAtATime)
{
    parameters.side_by_side = 2;
    start();
    // Bound sockets with nobody reading them: the pings have somewhere to go, no pong comes back,
    // and each measurement lasts its full 5.3 s.
    const auto a_socket = loopback_socket(io);
    const auto a = a_socket->local_endpoint();
    const auto b_socket = loopback_socket(io);
    const auto b = b_socket->local_endpoint();
    const auto c_socket = loopback_socket(io);
    const auto c = c_socket->local_endpoint();
    request(a, node('A'), SessionId{node('A')});
    request(b, node('B'), SessionId{node('B')});
    request(c, node('C'), SessionId{node('C')});
    // D and the second A are both in conflict with a measurement ahead of them: D shares A's
    // endpoint, and the second A shares C's endpoint as well as the first A's node id.
    request(a, node('D'), SessionId{node('D')}); // another node at A's endpoint
    request(c, node('A'), SessionId{node('E')}); // A again, at another endpoint
    EXPECT_EQ(started('A', a, 'A') + started('B', b, 'B'), 2U) << "two side by side at once";
    EXPECT_EQ(started('C', c, 'C') + started('D', a, 'D') + started('A', c, 'E'), 0U) << "the rest wait";

    advance(5300ms);
    // The queue holds one of the two failures; reading them out lets the other through. A
    // measurement stays registered until its result is delivered, so this comes before the look at
    // what started next.
    EXPECT_EQ(all_results(),
              (std::vector<MeasurementResult>{{SessionId{node('A')}, {}}, {SessionId{node('B')}, {}}}));
    EXPECT_EQ(started('C', c, 'C') + started('D', a, 'D'), 2U) << "the next two in turn, A's endpoint free";
    // A place alone is not enough: C was in line first and holds the endpoint, so this request
    // waits for C's end.
    EXPECT_EQ(started('A', c, 'E'), 0U) << "C's endpoint is under way";
    advance(5300ms);
    EXPECT_EQ(all_results(),
              (std::vector<MeasurementResult>{{SessionId{node('C')}, {}}, {SessionId{node('D')}, {}}}));
    EXPECT_EQ(started('A', c, 'E'), 1U) << "A at its new endpoint: a peer it has not heard from";
    advance(5300ms);
    EXPECT_EQ(all_results(), (std::vector<MeasurementResult>{{SessionId{node('E')}, {}}}));
}

TEST_F(MeasurementRig, APeerThatDidNotAnswerWaitsAPauseThatDoublesAndOneThatAnswersNone)
{
    start();
    const auto endpoint = peer->local_endpoint();
    const std::string waits = "debug measurement of peer " + fmt_node_id_hex(node('N')) + " waits ";
    request(endpoint);
    advance(5300ms);
    ASSERT_EQ(result(), (MeasurementResult{kSession, {}}));

    // The request is not refused: it waits until 5 s have passed since the failure and then starts
    // by itself.
    request(endpoint);
    EXPECT_EQ(log.count(waits + "5000 ms: it did not answer its last 1 measurements"), 1U);
    // A second node shows that the pause belongs to the peer that was silent and does not hold up
    // the service.
    const auto other_socket = loopback_socket(io);
    const auto other = other_socket->local_endpoint();
    request(other, node('O'), SessionId{node('O')});
    EXPECT_EQ(started('O', other, 'O'), 1U) << "another peer is measured at once";
    // With the next 10 ms this makes exactly the 5000 ms of the log line, so a pause one step too
    // short or too long is noticed.
    advance(4990ms);
    EXPECT_EQ(started('N', endpoint, 'S'), 1U);
    advance(10ms);
    EXPECT_EQ(started('N', endpoint, 'S'), 2U) << "5 s after its failure";
    advance(5300ms);
    // O began 5 s before N's second measurement and so fails first, which fixes the order.
    EXPECT_EQ(all_results(), (std::vector<MeasurementResult>{{SessionId{node('O')}, {}}, {kSession, {}}}));

    // After two failures in a row the pause is 10 s, twice the first.
    request(endpoint);
    EXPECT_EQ(log.count(waits + "10000 ms: it did not answer its last 2 measurements"), 1U);
    advance(9990ms);
    EXPECT_EQ(started('N', endpoint, 'S'), 2U);
    advance(10ms);
    ASSERT_EQ(started('N', endpoint, 'S'), 3U);
    // It answers, though for another session: the measurement fails at once, and its pause is over.
    inject(pong({HostTime{TimeSpan::from_us(1000)}, SessionMembership{SessionId{node('T')}},
                 GhostTime{TimeSpan::from_us(9)}}));
    ASSERT_EQ(result(), (MeasurementResult{kSession, {}}));
    // Any answer from the peer ends the run of silent measurements, even one that makes the
    // measurement fail. Had the count gone on, this request would have to wait.
    request(endpoint);
    EXPECT_EQ(started('N', endpoint, 'S'), 4U);
}

TEST_F(MeasurementRig, AWaitingRequestGivesWayToANewerOneOfItsSessionAndAFullLineRefuses)
{
    parameters.side_by_side = 1;
    // With one measurement at a time, A takes the running place and two further requests may wait.
    parameters.waiting_limit = 2;
    start();
    const auto a_socket = loopback_socket(io);
    const auto a = a_socket->local_endpoint();
    const auto b_socket = loopback_socket(io);
    const auto b = b_socket->local_endpoint();
    const auto c_socket = loopback_socket(io);
    const auto c = c_socket->local_endpoint();
    const auto d_socket = loopback_socket(io);
    const auto d = d_socket->local_endpoint();
    request(a, node('A'), SessionId{node('A')});
    request(b, node('B'), SessionId{node('S')});
    // Replacing B leaves the line at one entry, so D still fits as the second and E is the first
    // to be refused.
    request(c, node('C'), SessionId{node('S')}); // the same session: in B's place
    request(d, node('D'), SessionId{node('T')});
    request(d, node('E'), SessionId{node('U')}); // the line is full
    // A refused request still gets the zero result for its session, so whoever asked is not left
    // waiting for one.
    EXPECT_EQ(all_results(), (std::vector<MeasurementResult>{{SessionId{node('U')}, {}}}))
        << "refused at once";
    EXPECT_EQ(log.count("debug measurement of session " + fmt_node_id_hex(node('U')) +
                        " refused: 2 requests wait already"),
              1U);

    advance(5300ms);
    EXPECT_EQ(all_results(), (std::vector<MeasurementResult>{{SessionId{node('A')}, {}}}));
    // B was dropped for good, not moved back: when A's place becomes free, C is measured for the
    // session.
    EXPECT_EQ(started('B', b, 'S'), 0U);
    EXPECT_EQ(started('C', c, 'S'), 1U);
    advance(5300ms);
    EXPECT_EQ(started('D', d, 'T'), 1U);
    advance(5300ms);
    // C's result was not read after the previous step, so it sits in the queue until now and D's
    // comes in behind it. No result appears for B.
    EXPECT_EQ(all_results(),
              (std::vector<MeasurementResult>{{SessionId{node('S')}, {}}, {SessionId{node('T')}, {}}}));
}

} // namespace
