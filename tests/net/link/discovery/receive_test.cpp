// The receive workers and message handling in a namespace of their own: what each kind of datagram
// causes, which lease answers, what the gateway lifecycle lets through, and a flood of bad datagrams.
#include "net/link/discovery/receive.hpp"

#include "net/link/discovery/receive_rig.hpp"
#include "net/link/discovery/wire.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <string>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;
using namespace qm::link::test;

namespace {

qm::test::LogCapture receive_log(std::size_t capacity = qm::test::LogCapture::kDefaultCapacity)
{
    return qm::test::LogCapture({qm::log::target_logger(kMessengerLogTarget)}, capacity);
}

std::string hex(const NodeId& id)
{
    return fmt_node_id_hex(id);
}

// The header and state of a datagram we sent.
struct Sent
{
    DiscoveryHeader header;
    PeerState state;
};

Sent decode(const Captured& captured)
{
    auto message = parse_discovery_message(captured.bytes);
    EXPECT_TRUE(message) << message.error();
    if (!message) {
        return {};
    }
    auto state = peer_state_from_payload(message->payload, message->header);
    EXPECT_TRUE(state) << state.error();
    return {message->header, state ? *state : PeerState{}};
}

// 600 bytes: an ALIVE at 120 bpm whose first 512 bytes end with an unknown entry, followed by a timeline
// at 60 bpm that only a reader of the whole datagram would take.
std::vector<std::uint8_t> oversized_alive()
{
    Wire wire;
    wire.text("_asdp_v").u8(1).u8(kAlive).u8(5).u16(0);
    for (const auto byte : peer_state().node_id.bytes) {
        wire.u8(byte);
    }
    wire.entry("tmln", 24).i64(500'000).i64(0).i64(0);                // 120 bpm
    wire.entry("zzzz", 512 - 20 - 32 - 8).fill(512 - 20 - 32 - 8, 0); // up to byte 512
    wire.entry("tmln", 24).i64(1'000'000).i64(0).i64(0);              // 60 bpm
    wire.entry("yyyy", 48).fill(48, 0);
    EXPECT_EQ(wire.bytes().size(), 600U);
    return wire;
}

std::string peer_event_text(const MessengerEvent& event)
{
    if (const auto* state = std::get_if<messenger_event::PeerStateEvent>(&event)) {
        return "state " + hex(state->peer_state.node_id) + " ttl " + std::to_string(state->ttl) + " bpm " +
               std::to_string(static_cast<int>(state->peer_state.timeline.tempo.value));
    }
    return "byebye " + hex(std::get<messenger_event::ByeBye>(event).node_id);
}

} // namespace

TEST_F(ReceiveRig, EachKindOfDatagramHasItsEffect)
{
    create();
    start_workers();
    ASSERT_TRUE(start());
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    const std::string from = "127.0.0.2:" + std::to_string(injector.local().port());
    const std::string peer = hex(peer_state().node_id);
    const std::string self = hex(our_state().node_id);

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool link_enabled;
        bool answered;
        std::vector<std::string> events;
        std::vector<std::string> lines; // the messenger's lines after the worker's "received" line
    };
    const std::string received_alive = "debug received message type ALIVE from peer " + peer + " at " + from;
    const Case cases[] = {
        {"alive while enabled",
         discovery(kAlive, peer_state()),
         true,
         true,
         {"state " + peer + " ttl 5 bpm 120"},
         {received_alive, "debug Received message type 1 from peer " + peer}},
        {"response while enabled",
         discovery(kResponse, peer_state()),
         true,
         false,
         {"state " + peer + " ttl 5 bpm 120"},
         {"debug received message type RESPONSE from peer " + peer + " at " + from,
          "debug Received message type 2 from peer " + peer}},
        {"alive while disabled",
         discovery(kAlive, peer_state()),
         false,
         false,
         {},
         {received_alive, "debug Received message type 1 from peer " + peer,
          "debug ignoring ALIVE message from peer " + peer + " because Link is disabled"}},
        {"response while disabled",
         discovery(kResponse, peer_state()),
         false,
         false,
         {},
         {"debug received message type RESPONSE from peer " + peer + " at " + from,
          "debug Received message type 2 from peer " + peer,
          "debug ignoring RESPONSE message from peer " + peer + " because Link is disabled"}},
        {"byebye while disabled",
         discovery(kByeBye, peer_state()),
         false,
         false,
         {"byebye " + peer},
         {"debug received message type BYEBYE from peer " + peer + " at " + from,
          "debug Received message type 3 from peer " + peer, "info Received BYEBYE message from peer " + peer,
          "info Received BYEBYE message from peer " + peer,
          "info Successfully forwarded BYEBYE event for peer " + peer}},
        {"type 0",
         discovery(kInvalidMessage, peer_state()),
         true,
         false,
         {},
         {"debug received message type INVALID from peer " + peer + " at " + from,
          "debug Received message type 0 from peer " + peer,
          "warning unknown message type 0 from peer " + peer}},
        {"type 4",
         discovery(4, peer_state()),
         true,
         false,
         {},
         {"debug received message type UNKNOWN(4) from peer " + peer + " at " + from,
          "debug Received message type 4 from peer " + peer,
          "warning unknown message type 4 from peer " + peer}},
        {"our own id and group",
         discovery(kAlive, our_state()),
         true,
         false,
         {},
         {"debug ignoring messages from self (peer " + self + ")"}},
        {"our own id in group 1",
         discovery(kAlive, our_state(), 1),
         true,
         true,
         {"state " + self + " ttl 5 bpm 120"},
         {"debug received message type ALIVE from peer " + self + " at " + from,
          "debug Received message type 1 from peer " + self}},
        {"600 bytes",
         oversized_alive(),
         true,
         true,
         {"state " + peer + " ttl 5 bpm 120"},
         {received_alive, "debug Received message type 1 from peer " + peer}},
    };
    const udp::endpoint to = socket_of(kFirst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enabled->set(c.link_enabled);
        const auto log = receive_log();
        injector.send(c.datagram, to);
        ASSERT_TRUE(qm::test::run_until(io, [&] { return log.lines().size() >= c.lines.size(); }));
        run_a_while();
        EXPECT_EQ(log.lines(), c.lines);
        std::vector<std::string> events;
        for (const MessengerEvent& event : take_events()) {
            events.push_back(peer_event_text(event));
        }
        EXPECT_EQ(events, c.events);
        const auto replies = injector.take();
        ASSERT_EQ(replies.size(), c.answered ? 1U : 0U);
        if (c.answered) {
            // Unicast to the source port, from the lease's socket, with our state and the lease's address.
            EXPECT_EQ(replies[0].from, to);
            const Sent reply = decode(replies[0]);
            EXPECT_EQ(reply.header.message_type, kResponse);
            EXPECT_EQ(reply.header.ttl, 2);
            EXPECT_EQ(reply.header.group_id, 0);
            EXPECT_EQ(reply.header.ident, our_state().node_id);
            EXPECT_EQ(reply.state.timeline, our_state().timeline);
            EXPECT_EQ(reply.state.measurement_endpoint, (EndpointV4{kFirst, kOurMeasurementPort}));
        }
    }
}

TEST_F(ReceiveRig, AnIpv6SourceCausesNothing)
{
    create(1);
    const IngressLease lease = lease_of(kFirst);
    const auto log = receive_log();
    const auto payload = discovery(kAlive, peer_state());
    DiscoveryHeader header{peer_state().node_id, 0, kAlive, 5};
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await handle_discovery_message(
                udp::endpoint(asio::ip::make_address_v6("::1"), 40000), header, true, lease, *messenger,
                std::span<const std::uint8_t>(payload).subspan(kDiscoveryHeaderSize));
            done = true;
        },
        asio::detached);
    qm::test::settle(io);
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(take_events().empty());

    // The same from an IPv4 source is answered and forwarded (the channel of capacity 1 has room).
    done = false;
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await handle_discovery_message(
                injector.local(), header, true, lease, *messenger,
                std::span<const std::uint8_t>(payload).subspan(kDiscoveryHeaderSize));
            done = true;
        },
        asio::detached);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return done; }));
    EXPECT_EQ(take_events().size(), 1U);
    run_a_while();
    EXPECT_EQ(injector.take().size(), 1U);
}

TEST_F(ReceiveRig, EachDatagramTakesTheLeaseOfItsArrival)
{
    create();
    start_workers();
    ASSERT_TRUE(start());
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    struct Case
    {
        const char* name;
        udp::endpoint to;
        asio::ip::address_v4 answering;
    };
    const Case cases[] = {
        // The group address is no lease's: the lowest current lease of lo takes it.
        {"multicast on the shared socket", {kDiscoveryGroup, kDiscoveryPort}, kFirst},
        {"unicast to the shared socket at the second address", {kSecond, kDiscoveryPort}, kSecond},
        {"unicast reply to the second lease's socket", socket_of(kSecond), kSecond},
        {"unicast reply to the first lease's socket", socket_of(kFirst), kFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        injector.send(discovery(kAlive, peer_state()), c.to);
        std::vector<Captured> replies;
        ASSERT_TRUE(qm::test::run_until(io, [&] {
            for (auto& r : injector.take()) {
                replies.push_back(r);
            }
            return !replies.empty();
        }));
        run_a_while();
        for (auto& r : injector.take()) {
            replies.push_back(r);
        }
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_EQ(replies[0].from, socket_of(c.answering));
        EXPECT_EQ(decode(replies[0]).state.measurement_endpoint,
                  (EndpointV4{c.answering, kOurMeasurementPort}));
        EXPECT_EQ(take_events().size(), 1U);
    }

    // After a topology event and before a rescan every lease is stale: nothing is parsed, not even a BYEBYE.
    ASSERT_TRUE(ip({"addr", "add", "127.0.0.77/8", "dev", "lo"}));
    {
        const auto log = receive_log();
        const std::string line =
            "debug discarding discovery datagram without a registered ingress from 127.0.0.2:" +
            std::to_string(injector.local().port());
        injector.send(discovery(kAlive, peer_state()), socket_of(kFirst));
        injector.send(discovery(kByeBye, peer_state()), {kDiscoveryGroup, kDiscoveryPort});
        ASSERT_TRUE(qm::test::run_until(io, [&] { return log.count(line) == 2; }));
        run_a_while();
        EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
        EXPECT_TRUE(injector.take().empty());
        EXPECT_TRUE(take_events().empty());
    }
    ASSERT_TRUE(ip({"addr", "del", "127.0.0.77/8", "dev", "lo"}));
}

TEST_F(ReceiveRig, WhatArrivesWhileDisabledIsNeverProcessed)
{
    create();
    start_workers();
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    // Stopped from the start: drained as it comes.
    injector.send(discovery(kAlive, peer_state()), socket_of(kFirst));
    injector.send(discovery(kByeBye, peer_state()), {kDiscoveryGroup, kDiscoveryPort});
    run_a_while();
    // Sent just before the start, with no turn of the runtime in between: the start's drain takes them.
    injector.send(discovery(kAlive, peer_state()), socket_of(kSecond));
    injector.send(discovery(kResponse, peer_state()), {kDiscoveryGroup, kDiscoveryPort});
    ASSERT_TRUE(start());
    run_a_while();
    EXPECT_TRUE(injector.take().empty());
    EXPECT_TRUE(take_events().empty());

    // Running, the next ALIVE is answered.
    injector.send(discovery(kAlive, peer_state()), socket_of(kFirst));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return events->size() == 1; }));
    run_a_while();
    EXPECT_EQ(injector.take().size(), 1U);

    // Dropped by their owner while they wait for a datagram, the workers end quietly.
    const auto log = receive_log();
    bool ended = false;
    asio::co_spawn(io, workers->shutdown(), [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(qm::test::run_until(io, [&] { return ended; }));
    workers.reset();
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(ReceiveRig, ADisableAbandonsAHandlingThatWaitsForTheGateway)
{
    create(1);
    start_workers();
    ASSERT_TRUE(start());
    // The gateway's channel is full: the ALIVE's RESPONSE goes out, its state waits for room.
    ASSERT_FALSE(messenger->events.try_send(messenger_event::ByeBye{}));
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    injector.send(discovery(kAlive, peer_state()), socket_of(kFirst));
    std::vector<Captured> replies;
    ASSERT_TRUE(qm::test::run_until(io, [&] {
        for (auto& r : injector.take()) {
            replies.push_back(r);
        }
        return !replies.empty();
    }));
    const RwGate& gate = lifecycle.watch().shared->gate;
    EXPECT_EQ(gate.shared_holders(), 3U); // the waiting worker and the two others inside their receive

    std::optional<std::size_t> holders_at_return;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await stop_lifecycle(lifecycle);
            holders_at_return = gate.shared_holders();
        },
        asio::detached);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return holders_at_return.has_value(); }));
    EXPECT_EQ(*holders_at_return, 0U);

    // The waiting state was dropped: only the filler is there, and nothing comes after a new start.
    EXPECT_EQ(take_events().size(), 1U);
    ASSERT_TRUE(start());
    run_a_while();
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(injector.take().empty());
}

TEST_F(ReceiveRig, AFloodOfBadDatagramsLeavesTheWorkerReceiving)
{
    create();
    start_workers();
    ASSERT_TRUE(start());
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    const auto log = receive_log(100'000);
    const std::vector<std::vector<std::uint8_t>> bad = {
        std::vector<std::uint8_t>(5, 0x5f),                                  // too short
        Wire().text("_asdp_v").u8(2).fill(12, 1),                            // wrong version byte
        discovery(kInvalidMessage, peer_state()),                            // type 0
        discovery(200, peer_state()),                                        // unknown type
        Wire().append(discovery(kResponse, peer_state())).entry("tmln", 24), // truncated entry
    };
    constexpr int kDatagrams = 10'000;
    constexpr int kBatch = 50;
    const udp::endpoint to = socket_of(kFirst);
    const int fd = lease_of(kFirst).socket->native_handle();
    const auto began = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kDatagrams; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            injector.send(bad[static_cast<std::size_t>(sent + i) % bad.size()], to);
        }
        ASSERT_TRUE(qm::test::run_until(io, [&] {
            int pending = 0;
            ::ioctl(fd, FIONREAD, &pending);
            return pending == 0;
        }));
        qm::test::settle(io);
    }
    const auto took = std::chrono::steady_clock::now() - began;

    // Each was looked at: the malformed headers at DEBUG, the unknown types warned about only a few times.
    const std::size_t malformed = log.count_starting("debug ignoring malformed message from 127.0.0.2:");
    const std::size_t warned = log.count_starting("warning unknown message type");
    EXPECT_EQ(malformed, 2U * kDatagrams / bad.size());
    EXPECT_EQ(log.count_starting("debug Received message type 0 from peer"), 1U * kDatagrams / bad.size());
    EXPECT_EQ(warned, qm::log::kRepeatBurst);
    EXPECT_TRUE(take_events().empty()); // the truncated payloads are dropped too

    // Still receiving: a valid ALIVE is answered.
    injector.send(discovery(kAlive, peer_state()), to);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return events->size() == 1; }));
    run_a_while();
    EXPECT_EQ(injector.take().size(), 1U);

    // Once the window has passed, the next warning says how many were left out.
    clock->advance(std::chrono::duration_cast<std::chrono::milliseconds>(qm::log::kRepeatWindow));
    injector.send(discovery(4, peer_state()), to);
    const std::string summary = "warning unknown message type 4 from peer " + hex(peer_state().node_id) +
                                " (" + std::to_string(2 * kDatagrams / bad.size() - qm::log::kRepeatBurst) +
                                " similar lines suppressed)";
    ASSERT_TRUE(qm::test::run_until(io, [&] { return log.count(summary) == 1; }));
    std::printf("flood: %d datagrams in %lld ms, %zu malformed-header lines, %zu unknown-type warnings\n",
                kDatagrams,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                malformed, warned);
}
