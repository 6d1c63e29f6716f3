// Discovery and measurement datagrams: the size limits checked before any byte, the header checks, golden
// datagrams written out byte by byte, and how a received payload becomes a peer state.
#include "net/link/discovery/datagrams.hpp"

#include "io/async_queue.hpp"
#include "net/link/discovery/wire.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qm::link;
using qm::link::test::Wire;

namespace {

// The log lines checked further down spell these eight bytes as hex: 'A' is 0x41, 'b' is 0x62 and
// '!' is 0x21, which gives 0x41626c65746f6e21. Changing a byte here means changing those strings
// and the golden "Ableton!" texts too.
const NodeId kIdent{{'A', 'b', 'l', 'e', 't', 'o', 'n', '!'}};

// make_address_v4 throws on text that is not a dotted IPv4 address, so a typo in a test address
// ends the test with an exception instead of giving a wrong endpoint.
EndpointV4 endpoint(const char* address, std::uint16_t port)
{
    return EndpointV4{boost::asio::ip::make_address_v4(address), port};
}

// The struct's field order differs from the wire's. Here the ident comes first, then the 16-bit
// group, the type and the ttl; in the datagram the type and ttl precede the group and the ident
// comes last.
DiscoveryHeader header(std::uint8_t type = kAlive, std::uint8_t ttl = 2)
{
    return DiscoveryHeader{kIdent, 0, type, ttl};
}

// `count` copies of `entry`, followed by `more`.
std::vector<PayloadEntry> repeated(std::size_t count, const PayloadEntry& entry,
                                   std::vector<PayloadEntry> more = {})
{
    // A count of 0 is fine and leaves only the entries of `more`, which always end up behind the
    // copies.
    std::vector<PayloadEntry> entries(count, entry);
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// Sets every field, so that an entry lost or altered between encoding and decoding shows up in a
// comparison. The two endpoints share an address and differ in port, which tells them apart if
// they are swapped, and the start/stop time is negative to exercise the sign.
PeerState full_state()
{
    PeerState state;
    state.measurement_endpoint = endpoint("192.168.1.20", 40001);
    state.audio_endpoint = endpoint("192.168.1.20", 9000);
    // On the wire a tempo is microseconds per beat: 60,000,000 / 120 = 500,000, the first number
    // of the golden tmln entry. Beats travel as the integer given here, and times as whole
    // microseconds.
    state.timeline = Timeline{Tempo{120.0}, Beats{8'000'000}, TimeSpan::from_us(1'234'567)};
    state.node_id = kIdent;
    state.session_id = SessionId{NodeId{{'s', 'e', 's', 's', 'i', 'o', 'n', '1'}}};
    state.start_stop_state = StartStopState{true, Beats{4'000'000}, TimeSpan::from_us(-3)};
    return state;
}

TEST(LinkDatagrams, SizeLimitsAreCheckedBeforeAnyByte)
{
    // Each encoded entry is 8 bytes of key and size followed by its body. That makes tmln 8 + 24 =
    // 32 bytes, sess 16, stst 8 + 17 = 25, mep4 8 + 6 = 14 and a host time 16; the counts in the
    // rows below are built from these sizes.
    const PayloadEntry tmln = Timeline{Tempo{120.0}, Beats{0}, TimeSpan{}};
    const PayloadEntry sess = SessionMembership{};
    const PayloadEntry stst = StartStopState{};
    const PayloadEntry mep4 = MeasurementEndpointV4{endpoint("10.0.0.1", 1)};
    const PayloadEntry ht = HostTime{TimeSpan::from_us(1)};
    struct Row
    {
        const char* name;
        bool discovery;
        std::vector<PayloadEntry> entries;
        std::size_t payload; // the sum of the entries' encoded sizes
        std::string error;   // empty: encodes to header + payload bytes
    };
    // The limit of 512 covers the header as well: 20 bytes for discovery, 9 for measurement. So 14
    // * 32 + 16 + 2 * 14 = 492 just fits a discovery message, and 29 * 16 + 25 + 14 = 503 just
    // fits a measurement message, while one byte more gives 513. The bad times are 2^100 ns, about
    // 1.27e27 microseconds, far beyond a signed 64-bit count.
    const std::vector<Row> rows = {
        {"discovery 492", true, repeated(14, tmln, {sess, mep4, mep4}), 492, ""},
        {"discovery 493", true, repeated(12, tmln, {stst, mep4, mep4, mep4, mep4, mep4, mep4}), 493,
         "encoding error: encoded message of 513 bytes exceeds the maximum of 512"},
        {"measurement 503", false, repeated(29, ht, {stst, mep4}), 503, ""},
        {"measurement 504", false, repeated(14, tmln, {mep4, mep4, mep4, mep4}), 504,
         "encoding error: encoded message of 513 bytes exceeds the maximum of 512"},
        // The size check comes first: an oversized payload that also holds a time beyond the wire
        // reports its size.
        {"oversized with a bad time", true,
         repeated(31, ht, {HostTime{TimeSpan::from_ns(qm::link::Int128{1} << 100)}}), 512,
         "encoding error: encoded message of 532 bytes exceeds the maximum of 512"},
        {"a bad time within the limit",
         false,
         {HostTime{TimeSpan::from_ns(-(qm::link::Int128{1} << 100))}},
         16,
         "protocol error: time out of range"},
    };
    for (const auto& row : rows) {
        // Adding up encoded_size checks the table itself first. If an entry's size changed, the
        // row would fail here with its name, before a misleading result at the limit.
        std::size_t sum = 0;
        for (const auto& entry : row.entries) {
            sum += encoded_size(entry);
        }
        ASSERT_EQ(sum, row.payload) << row.name;
        const auto encoded = row.discovery ? encode_discovery_message(kAlive, 2, 0, kIdent, row.entries)
                                           : encode_measurement_message(kPing, row.entries);
        // The value may be read only when there is one and the error only when there is none, so
        // both branches assert has_value() before they go on.
        if (row.error.empty()) {
            ASSERT_TRUE(encoded.has_value()) << row.name << ": " << encoded.error();
            // Both rows that succeed are built to land exactly on the limit, which is why one
            // constant serves for each: 20 + 492 and 9 + 503.
            EXPECT_EQ(encoded->size(), 512U) << row.name;
        } else {
            ASSERT_FALSE(encoded.has_value()) << row.name;
            EXPECT_EQ(encoded.error(), row.error) << row.name;
        }
    }
}

TEST(LinkDatagrams, GoldenByeByeAliveAndPing)
{
    // A goodbye has ttl 0 and no entries, so the datagram is the bare 20-byte header.
    const auto byebye = encode_discovery_message(kByeBye, 0, 0, kIdent, {});
    ASSERT_TRUE(byebye.has_value());
    // The type is written as the number 3 and not as kByeBye, so this line also pins the value of
    // the constant.
    EXPECT_EQ(*byebye, Wire().text("_asdp_v").u8(1).u8(3).u8(0).u16(0).text("Ableton!").bytes());

    const auto entries = peer_state_payload(full_state());
    // The group 0x0102 has two different bytes; with 0, as used elsewhere, a swapped byte order
    // would go unnoticed.
    const auto alive = encode_discovery_message(kAlive, 2, 0x0102, kIdent, entries);
    ASSERT_TRUE(alive.has_value());
    // The order of the entries is part of what is compared: tmln, sess, stst, mep4, aep4. The
    // sizes follow from the bodies: three 64-bit numbers make 24, a flag byte and two numbers make
    // 17, and four address bytes with a port make 6. In total 20 + 32 + 16 + 25 + 14 + 14 = 121
    // bytes.
    EXPECT_EQ(*alive, Wire()
                          .text("_asdp_v")
                          .u8(1)
                          .u8(kAlive)
                          .u8(2)
                          .u16(0x0102)
                          .text("Ableton!")
                          .entry("tmln", 24)
                          .i64(500'000)
                          .i64(8'000'000)
                          .i64(1'234'567)
                          .entry("sess", 8)
                          .text("session1")
                          .entry("stst", 17)
                          .u8(1)
                          .i64(4'000'000)
                          .i64(-3)
                          .entry("mep4", 6)
                          .u8(192)
                          .u8(168)
                          .u8(1)
                          .u8(20)
                          .u16(40001)
                          .entry("aep4", 6)
                          .u8(192)
                          .u8(168)
                          .u8(1)
                          .u8(20)
                          .u16(9000)
                          .bytes());

    // One time is positive and one negative, so the signed encoding is covered for measurement
    // entries too. The message comes to 9 + 16 + 16 = 41 bytes.
    const std::vector<PayloadEntry> ping_entries{HostTime{TimeSpan::from_us(77)},
                                                 PrevGhostTime{TimeSpan::from_us(-5)}};
    const auto ping = encode_measurement_message(kPing, ping_entries);
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(
        *ping,
        Wire().text("_link_v").u8(1).u8(kPing).entry("__ht", 8).i64(77).entry("_pgt", 8).i64(-5).bytes());
}

TEST(LinkDatagrams, HeaderChecks)
{
    // Type, ttl and group all differ from one another, so a parser that mixed up two header fields
    // would fail the comparison below. The length is 7 + 1 + 1 + 1 + 2 + 8 = 20, the shortest
    // discovery message accepted.
    const Bytes valid = Wire().text("_asdp_v").u8(1).u8(7).u8(5).u16(0xBEEF).text("Ableton!");
    struct Row
    {
        const char* name;
        Bytes datagram;
        std::string error; // empty: valid
    };
    // The rows with a wrong version or prefix are filled up to 20 bytes (7 + 1 + 12). They must
    // pass the size check, or they would report the size error and never reach the header check.
    const std::vector<Row> discovery = {
        {"19 bytes", Bytes(valid.begin(), valid.end() - 1), "protocol error: invalid message size"},
        {"empty", {}, "protocol error: invalid message size"},
        {"version 2", Wire().text("_asdp_v").u8(2).fill(12), "protocol error: invalid protocol header"},
        {"measurement header", Wire().text("_link_v").u8(1).fill(12),
         "protocol error: invalid protocol header"},
        {"20 valid bytes", valid, ""},
    };
    for (const auto& row : discovery) {
        const auto parsed = parse_discovery_message(row.datagram);
        if (row.error.empty()) {
            ASSERT_TRUE(parsed.has_value()) << row.name << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed.has_value()) << row.name;
            EXPECT_EQ(parsed.error(), row.error) << row.name;
        }
    }
    // The type byte is taken as it is.
    const auto parsed = parse_discovery_message(valid);
    // Reads the parsed header back in struct order: the wire had type 7, ttl 5 and then 0xBEEF.
    EXPECT_EQ(parsed->header, (DiscoveryHeader{kIdent, 0xBEEF, 7, 5}));
    EXPECT_TRUE(parsed->payload.empty());
    // Whatever follows byte 20 is handed on untouched. "xyz" is too short to be an entry, yet
    // parsing succeeds, because entries are only looked at when peer_state_from_payload decodes
    // them.
    const Bytes with_payload = Wire().append(valid).text("xyz");
    EXPECT_EQ(parse_discovery_message(with_payload)->payload.size(), 3U);

    // The same idea with the 9-byte header: 7 bytes of prefix, the version and the type. The first
    // row stops after the version, and the two header errors are full length, so only the prefix
    // or the version can be at fault.
    const std::vector<Row> measurement = {
        {"8 bytes of the right header", Wire().text("_link_v").u8(1), "protocol error: invalid message size"},
        {"discovery header", Wire().text("_asdp_v").u8(1).u8(1), "protocol error: invalid protocol header"},
        {"version 0", Wire().text("_link_v").u8(0).u8(1), "protocol error: invalid protocol header"},
        {"9 valid bytes", Wire().text("_link_v").u8(1).u8(kPong), ""},
    };
    for (const auto& row : measurement) {
        const auto parsed_measurement = parse_measurement_message(row.datagram);
        if (row.error.empty()) {
            ASSERT_TRUE(parsed_measurement.has_value()) << row.name;
            // Holds for any row without an error, so a new valid row must also be a pong with an
            // empty payload, or this check has to move into the table.
            EXPECT_EQ(parsed_measurement->message_type, kPong);
            EXPECT_TRUE(parsed_measurement->payload.empty());
        } else {
            ASSERT_FALSE(parsed_measurement.has_value()) << row.name;
            EXPECT_EQ(parsed_measurement.error(), row.error) << row.name;
        }
    }
}

TEST(LinkDatagrams, NodeStatePayloadOrderAndRoundTrip)
{
    // An absent endpoint produces no entry at all, not an entry with a zero address, so the
    // payload shrinks from five entries to three.
    PeerState bare = full_state();
    bare.measurement_endpoint.reset();
    bare.audio_endpoint.reset();
    const auto three = peer_state_payload(bare);
    ASSERT_EQ(three.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<Timeline>(three[0]));
    EXPECT_TRUE(std::holds_alternative<SessionMembership>(three[1]));
    EXPECT_TRUE(std::holds_alternative<StartStopState>(three[2]));

    // With no measurement endpoint the audio entry moves up to index 3. Code that reads the
    // payload must go by the kind of entry and not by its position.
    PeerState audio_only = bare;
    audio_only.audio_endpoint = endpoint("10.0.0.2", 9000);
    const auto four = peer_state_payload(audio_only);
    ASSERT_EQ(four.size(), 4U);
    EXPECT_EQ(four[3], PayloadEntry{AudioEndpointV4{endpoint("10.0.0.2", 9000)}});

    // The node id is not among the payload entries. It travels in the header's ident, which is why
    // each state is encoded with its own node_id and decoded with the parsed header.
    for (const PeerState& state : {full_state(), bare, audio_only}) {
        const auto datagram =
            encode_discovery_message(kResponse, 2, 0, state.node_id, peer_state_payload(state));
        ASSERT_TRUE(datagram.has_value());
        const auto parsed = parse_discovery_message(*datagram);
        ASSERT_TRUE(parsed.has_value());
        const auto decoded = peer_state_from_payload(parsed->payload, parsed->header);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, state);
    }
}

TEST(LinkDatagrams, PeerStatePicksEntries)
{
    // A sess body is exactly 8 bytes: the 7 letters of "session" and one character that tells two
    // sessions apart.
    const auto sess = [](char last) {
        return Wire().entry("sess", 8).text("session").u8(static_cast<std::uint8_t>(last));
    };
    struct Row
    {
        const char* name;
        Bytes payload;
        PeerState expected; // node id is the header's
    };
    PeerState empty;
    empty.node_id = kIdent;
    // Each call works on a copy of `empty`, so a row names just the fields it expects to change,
    // and the comparison proves that the others kept their defaults.
    auto with = [&](auto change) {
        PeerState state = empty;
        change(state);
        return state;
    };
    const std::vector<Row> rows = {
        {"empty payload", {}, empty},
        {"last tmln",
         Wire().entry("tmln", 24).i64(500'000).i64(1).i64(2).entry("tmln", 24).i64(468'750).i64(3).i64(4),
         with([](PeerState& s) {
             s.timeline = Timeline{Tempo{128.0}, Beats{3}, TimeSpan::from_us(4)};
         })},
        {"last sess", Wire().append(sess('1')).append(sess('2')), with([](PeerState& s) {
             s.session_id = SessionId{NodeId{{'s', 'e', 's', 's', 'i', 'o', 'n', '2'}}};
         })},
        {"last stst", Wire().entry("stst", 17).u8(1).i64(1).i64(1).entry("stst", 17).u8(0).i64(2).i64(3),
         with([](PeerState& s) {
             s.start_stop_state = StartStopState{false, Beats{2}, TimeSpan::from_us(3)};
         })},
        {"first mep4, even 0.0.0.0:0",
         Wire().entry("mep4", 6).fill(6).entry("mep4", 6).u8(10).u8(0).u8(0).u8(1).u16(5),
         with([](PeerState& s) { s.measurement_endpoint = endpoint("0.0.0.0", 0); })},
        {"first present aep4",
         Wire()
             .entry("aep4", 6)
             .fill(6)
             .entry("aep4", 6)
             .u8(10)
             .u8(0)
             .u8(0)
             .u8(2)
             .u16(9000)
             .entry("aep4", 6)
             .u8(10)
             .u8(0)
             .u8(0)
             .u8(3)
             .u16(9001),
         with([](PeerState& s) { s.audio_endpoint = endpoint("10.0.0.2", 9000); })},
        {"times ignored", Wire().entry("__ht", 8).i64(1).entry("__gt", 8).i64(2).entry("_pgt", 8).i64(3),
         empty},
    };
    for (const auto& row : rows) {
        const auto state = peer_state_from_payload(row.payload, header());
        ASSERT_TRUE(state.has_value()) << row.name << ": " << state.error();
        EXPECT_EQ(*state, row.expected) << row.name;
    }
    // The empty payload's state: absent endpoints, a zero timeline and session, stopped.
    EXPECT_EQ(empty.timeline, (Timeline{Tempo{0.0}, Beats{0}, TimeSpan{}}));
    EXPECT_EQ(empty.session_id, SessionId{});
    EXPECT_EQ(empty.start_stop_state, (StartStopState{false, Beats{0}, TimeSpan{}}));
    EXPECT_FALSE(empty.measurement_endpoint || empty.audio_endpoint);
}

// Collects what forward_peer_state sends, as the gateway's channel would take it.
struct RecordingSender
{
    std::vector<MessengerEvent> sent;
    // Stands in for the queue's sender: forward_peer_state only needs a send that can be awaited.
    // It never suspends and always reports success, so the waiting and closed cases need the real
    // channel used in the last test.
    boost::asio::awaitable<bool> send(MessengerEvent event)
    {
        sent.push_back(std::move(event));
        co_return true;
    }
};

// run() returns once the coroutine has finished, so the caller can look at sender.sent straight
// away, and the arguments outlive the coroutine that uses them. The detached token discards an
// exception, so a throw would only show as a missing event or log line.
void forward(const Bytes& payload, const DiscoveryHeader& with_header, RecordingSender& sender)
{
    boost::asio::io_context context;
    boost::asio::co_spawn(context, forward_peer_state(payload, with_header, sender), boost::asio::detached);
    context.run();
}

TEST(LinkDatagrams, ForwardsAPeerStateOrDropsAMalformedOne)
{
    const qm::test::LogCapture capture({qm::log::target_logger(kDatagramLogTarget)});
    RecordingSender sender;

    // An empty payload is not malformed: it still yields an event, with default values, the
    // header's node id and the header's ttl of 5.
    forward({}, header(kResponse, 5), sender);
    ASSERT_EQ(sender.sent.size(), 1U);
    PeerState empty;
    empty.node_id = kIdent;
    EXPECT_EQ(sender.sent[0], MessengerEvent{(messenger_event::PeerStateEvent{empty, 5})});
    EXPECT_EQ(capture.count("debug sending peer state to gateway 0x41626c65746f6e21"), 1U);

    // A bad start/stop flag drops the whole state, whatever came before it.
    const Bytes bad =
        Wire().entry("tmln", 24).i64(500'000).i64(0).i64(0).entry("stst", 17).u8(5).i64(0).i64(0);
    forward(bad, header(), sender);
    // The count is still the 1 from the first forward: neither the bad payload nor a partial state
    // with its valid tmln was sent.
    EXPECT_EQ(sender.sent.size(), 1U);
    EXPECT_EQ(
        capture.count(
            "debug dropping peer state with a malformed payload: decoding error: invalid bool value: 5"),
        1U);
    // The entry announces 6 bytes but only 5 follow.
    const Bytes truncated = Wire().entry("mep4", 6).fill(5);
    forward(truncated, header(), sender);
    EXPECT_EQ(sender.sent.size(), 1U);
    EXPECT_EQ(
        capture.count(
            "debug dropping peer state with a malformed payload: protocol error: truncated payload entry"),
        1U);
}

// On the gateway's real channel of capacity 1: a forward waits while the channel is full and completes
// once an item is taken; a forward whose receiver goes while it waits, or has gone, drops the event and
// writes nothing beyond its DEBUG line of sending.
TEST(LinkDatagrams, ForwardingWaitsOnAFullChannelAndDropsTheEventSilentlyOnAClosedOne)
{
    const qm::test::LogCapture capture({qm::log::target_logger(kDatagramLogTarget)});
    boost::asio::io_context context;
    // The capacity of 1 lets a single queued event fill the channel, which is all it takes to make
    // a forward wait.
    auto [sender, receiver_end] = qm::io::make_queue<MessengerEvent>(context.get_executor(), 1);
    // Kept in an optional so that the test can destroy the receiver at a chosen moment with
    // reset(), which closes the channel for the sender.
    std::optional<qm::io::QueueReceiver<MessengerEvent>> receiver(std::move(receiver_end));
    const auto payload = encode_payload_entries(peer_state_payload(full_state()));
    ASSERT_TRUE(payload.has_value());

    // Each forward's completion: 0 while it runs, 1 once it has returned, 2 if it threw.
    const auto spawn_forward = [&](std::uint8_t ttl) {
        // Shared between the test and the completion handler, because a forward that waits
        // finishes long after this lambda has returned.
        auto outcome = std::make_shared<int>(0);
        boost::asio::co_spawn(context, forward_peer_state(*payload, header(kAlive, ttl), sender),
                              [outcome](const std::exception_ptr& error) { *outcome = error ? 2 : 1; });
        qm::test::settle(context);
        return outcome;
    };
    // Its ttl of 9 and default state differ from everything forwarded below, so the receiver can
    // tell the filler from a forwarded event.
    const MessengerEvent queued{messenger_event::PeerStateEvent{PeerState{}, 9}};
    // try_send gives back a value only when it fails, so an empty result means the event was
    // queued.
    ASSERT_FALSE(sender.try_send(queued).has_value());

    const auto waiting = spawn_forward(3);
    EXPECT_EQ(*waiting, 0) << "parked on the full channel";
    EXPECT_EQ(receiver->size(), 1U);
    // Taking the filler frees the slot, but the waiting coroutine only resumes when the context
    // runs again, hence the settle before its outcome is checked.
    EXPECT_EQ(receiver->try_receive(), std::optional<MessengerEvent>(queued));
    qm::test::settle(context);
    EXPECT_EQ(*waiting, 1);
    EXPECT_EQ(receiver->try_receive(), std::optional<MessengerEvent>(
                                           MessengerEvent{messenger_event::PeerStateEvent{full_state(), 3}}));

    // The receiver goes while a forward waits for room, then a forward finds it gone.
    ASSERT_FALSE(sender.try_send(queued).has_value());
    // The channel is full again, so this forward is parked when the receiver goes. It must be
    // woken by the closing and return normally; outcome 2 would mean that it threw.
    const auto cut_off = spawn_forward(4);
    EXPECT_EQ(*cut_off, 0);
    receiver.reset();
    qm::test::settle(context);
    EXPECT_EQ(*cut_off, 1) << "returned, without an exception";
    EXPECT_TRUE(sender.is_closed());
    EXPECT_EQ(*spawn_forward(5), 1);

    // One line for each of the forwards with ttl 3, 4 and 5. Comparing the whole capture, and not
    // just a count, proves that the two lost events logged nothing further.
    const std::vector<std::string> sending(3, "debug sending peer state to gateway 0x41626c65746f6e21");
    EXPECT_EQ(capture.lines(), sending);
}

} // namespace
