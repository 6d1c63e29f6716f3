// The TCNet node without sockets: layer updates, the two ticks on a hand-driven clock, slaves and requests.
#include "net/tcnet/tcnet_node.hpp"

#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm::tcnet;
using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using Bytes = std::vector<std::uint8_t>;
namespace u = qm::tcnet::update;

namespace {

const MonotonicTime kStart = MonotonicTime{} + 1h;

std::uint32_t u32_at(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// An OptIN of a slave: node type, listener port.
Bytes optin(std::uint8_t node_type, std::uint16_t port)
{
    Bytes d(68, 0);
    d[4] = 'T';
    d[5] = 'C';
    d[6] = 'N';
    d[7] = kOptIn;
    for (std::size_t i = 0; i < 8; ++i) {
        d[8 + i] = static_cast<std::uint8_t>("SLAVE001"[i]);
    }
    d[17] = node_type;
    d[26] = port & 0xFF;
    d[27] = port >> 8;
    return d;
}

Bytes request(std::uint8_t data_type, std::uint8_t layer)
{
    Bytes d(26, 0);
    d[4] = 'T';
    d[5] = 'C';
    d[6] = 'N';
    d[7] = kRequest;
    d[24] = data_type;
    d[25] = layer;
    return d;
}

Bytes registration(std::size_t size, std::uint16_t port)
{
    Bytes d(size, 0);
    d[4] = 'T';
    d[5] = 'C';
    d[6] = 'N';
    d[7] = kRegistration;
    d[40] = 0xBC;
    d[41] = 0x0A;
    if (size >= 46) {
        d[44] = port & 0xFF;
        d[45] = port >> 8;
    }
    return d;
}

// One send as "role type[/data type] to address:port".
std::string describe(const OutgoingDatagram& d)
{
    static const char* kRoles[] = {"broadcast", "time", "data", "optin"};
    std::string type;
    switch (d.bytes[7]) {
    case kOptIn:
        type = "OptIN";
        break;
    case kStatus:
        type = "Status";
        break;
    case kTime:
        type = "Time";
        break;
    case kData:
        type = d.bytes[24] == kMetricsData ? "Metrics" : d.bytes[24] == kMetadataData ? "Metadata" : "Mixer";
        type += std::to_string(d.bytes[25]);
        break;
    default:
        type = "?";
    }
    return std::string(kRoles[static_cast<int>(d.from)]) + " " + type + " " + d.to.address().to_string() +
           ":" + std::to_string(d.to.port());
}

std::vector<std::string> describe(const Outgoing& out)
{
    std::vector<std::string> lines;
    for (const auto& d : out) {
        lines.push_back(describe(d));
    }
    return lines;
}

struct NodeFixture : ::testing::Test
{
    TcnetUpdateQueue queue;
    TcnetNodeState node{"127.0.0.1", kStart,
                        [] { return std::chrono::system_clock::time_point(1'500'000us); }, queue};
    const boost::asio::ip::address slave_a = make_address("127.0.0.5");
    const boost::asio::ip::address slave_b = make_address("127.0.0.6");

    void add_slave(const boost::asio::ip::address& a, std::uint16_t port, MonotonicTime at = kStart)
    {
        node.on_listener_datagram(optin(4, port), a, at);
    }
};

} // namespace

// --- apply_tcnet_layer_update ---

TEST(TcnetApply, PositionsGiveStates)
{
    std::array<TcnetLayer, 6> layers{};
    std::optional<std::size_t> live;
    TcnetMixer mixer;
    const auto values = [&](double position, double bpm) {
        apply_tcnet_layer_update(u::LayerValues{position, 240.0, bpm, 1.0, 2, 1}, layers, live, mixer);
        return layers[1].state;
    };
    EXPECT_EQ(values(1.0, 120.0), kStatePlaying);
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(values(1.0, 120.0), kStatePlaying) << "unchanged update " << i;
    }
    EXPECT_EQ(values(1.0, 120.0), kStatePaused); // the tenth unchanged update
    EXPECT_EQ(values(1.0, 120.0), kStatePaused);
    EXPECT_EQ(values(1.02, 120.0), kStatePlaying); // a change
    EXPECT_EQ(layers[1].unchanged_count, 0);
    EXPECT_EQ(values(1.04, 0.0), kStateIdle);
    EXPECT_EQ(values(1.06, -3.0), kStateIdle);
    EXPECT_EQ(layers[1].position, 1060U);
    EXPECT_EQ(layers[1].length, 240000U);
    for (int i = 0; i < 300; ++i) {
        values(1.06, 120.0);
    }
    EXPECT_EQ(layers[1].unchanged_count, 255); // saturates
}

TEST(TcnetApply, ValuesAreClampedAndSpeedFromPitch)
{
    struct Case
    {
        double position;
        double pitch;
        std::uint32_t ms;
        std::uint32_t speed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {12.3456, 1.0, 12345, 32768},    {-5.0, 0.0, 0, 32768},         {nan, -1.0, 0, 32768},
        {1e10, nan, 4294967295U, 32768}, {1.0, inf, 1000, 32768},       {1.0, 1.05, 1000, 34406},
        {2.0, 0.5, 2000, 16384},         {3.0, 1e6, 3000, 4294967295U},
    };
    for (const Case& c : cases) {
        std::array<TcnetLayer, 6> layers{};
        std::optional<std::size_t> live;
        TcnetMixer mixer;
        apply_tcnet_layer_update(u::LayerValues{c.position, c.position, 100.0, c.pitch, 1, 4}, layers, live,
                                 mixer);
        EXPECT_EQ(layers[0].position, c.ms) << c.position;
        EXPECT_EQ(layers[0].length, c.ms) << c.position;
        EXPECT_EQ(layers[0].speed, c.speed) << c.pitch;
        EXPECT_EQ(layers[0].beat, 4);
    }
}

TEST(TcnetApply, LayersTextsLiveLayerAndMixer)
{
    std::array<TcnetLayer, 6> layers{};
    std::optional<std::size_t> live;
    TcnetMixer mixer;
    const auto apply = [&](const TcnetUpdate& up) { apply_tcnet_layer_update(up, layers, live, mixer); };

    apply(u::LayerValues{1.0, 2.0, 120.0, 1.0, 0, 1}); // layers 0 and 7 are dropped
    apply(u::LayerValues{1.0, 2.0, 120.0, 1.0, 7, 1});
    apply(u::LayerTexts{"A", "T", 7});
    for (const auto& l : layers) {
        EXPECT_FALSE(l.active());
    }
    apply(u::LayerTexts{"Artist", "Title", 6});
    EXPECT_EQ(layers[5].title, "Title");
    EXPECT_TRUE(layers[5].active());

    apply(u::LiveLayer{3});
    EXPECT_EQ(live, 2U);
    apply(u::LiveLayer{0}); // keeps the layer
    apply(u::LiveLayer{7});
    EXPECT_EQ(live, 2U);

    apply(u::Mixer{{0.0, 0.0, 0.0, 0.0}, 127.0 / 255.0 + 0.001});
    EXPECT_FALSE(mixer.changed); // same levels as the start values
    apply(u::Mixer{{0.5, std::nan(""), 2.0, -1.0}, std::nan("")});
    EXPECT_TRUE(mixer.changed);
    EXPECT_EQ(mixer.channels, (std::array<std::uint8_t, 4>{127, 0, 255, 0}));
    EXPECT_EQ(mixer.crossfader, 0);
    mixer.changed = false;
    apply(u::Mixer{{0.5, 0.0, 1.0, 0.0}, 0.0});
    EXPECT_FALSE(mixer.changed); // unchanged levels raise no flag
}

// --- ticks ---

TEST_F(NodeFixture, WithoutSlavesOptInAndStatusEverySecondTimeEveryFrame)
{
    EXPECT_EQ(
        describe(node.on_second_tick(kStart)),
        (std::vector<std::string>{"broadcast OptIN 127.0.0.1:60000", "broadcast Status 127.0.0.1:60000"}));
    EXPECT_EQ(describe(node.on_frame_tick(kStart)), (std::vector<std::string>{"time Time 127.0.0.1:60001"}));

    // Each active layer adds a Status; layer 7 follows the live deck.
    queue.post(u::LayerValues{1.0, 2.0, 120.0, 1.0, 1, 1});
    queue.post(u::LayerTexts{"", "Only a title", 3});
    queue.post(u::LayerValues{5.0, 9.0, 90.0, 1.0, 5, 1}); // layer 5 is not broadcast
    queue.post(u::LiveLayer{1});
    EXPECT_EQ(
        describe(node.on_second_tick(kStart + 1s)),
        (std::vector<std::string>{"broadcast OptIN 127.0.0.1:60000", "broadcast Status 127.0.0.1:60000",
                                  "broadcast Status 127.0.0.1:60000", "broadcast Status 127.0.0.1:60000",
                                  "broadcast Status 127.0.0.1:60000"}));
    EXPECT_EQ(node.master().bpm, 120.0);
}

TEST_F(NodeFixture, SlavesGetLayersMixerAndOptIns)
{
    add_slave(slave_a, 50001);
    add_slave(slave_b, 50002);
    queue.post(u::LayerValues{1.0, 2.0, 120.0, 1.0, 2, 1});
    queue.post(u::LayerTexts{"Artist", "Title", 2});
    queue.post(u::LiveLayer{2});
    queue.post(u::Mixer{{1.0, 0.0, 0.0, 0.0}, 0.5});
    const auto second = node.on_second_tick(kStart + 1s);
    EXPECT_EQ(describe(second),
              (std::vector<std::string>{"broadcast OptIN 127.0.0.1:60000", "optin OptIN 127.0.0.5:50001",
                                        "optin OptIN 127.0.0.6:50002", "broadcast Status 127.0.0.1:60000",
                                        // layer 2
                                        "data Metadata2 127.0.0.5:50001", "data Metrics2 127.0.0.5:50001",
                                        "data Metadata2 127.0.0.6:50002", "data Metrics2 127.0.0.6:50002",
                                        "broadcast Status 127.0.0.1:60000",
                                        // layer 7 from the live layer
                                        "data Metadata7 127.0.0.5:50001", "data Metrics7 127.0.0.5:50001",
                                        "data Metadata7 127.0.0.6:50002", "data Metrics7 127.0.0.6:50002",
                                        "broadcast Status 127.0.0.1:60000", "data Mixer0 127.0.0.5:50001",
                                        "data Mixer0 127.0.0.6:50002"}));
    EXPECT_EQ(u32_at(second[0].bytes, 24) & 0xFFFF, 3U); // node count: two slaves plus one
    EXPECT_EQ(u32_at(second[0].bytes, 20), 500000U);     // timestamp from the wall clock
    // Every packet built took the next sequence number; a packet for all slaves is built once.
    std::vector<int> sequences;
    for (const auto& d : second) {
        sequences.push_back(d.bytes[16]);
    }
    EXPECT_EQ(sequences, (std::vector<int>{0, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 7, 8, 9, 10, 10}));

    // A mixer change reaches every slave at the next 20 ms tick, once.
    queue.post(u::Mixer{{1.0, 0.2, 0.0, 0.0}, 0.5});
    EXPECT_EQ(describe(node.on_frame_tick(kStart + 1020ms)),
              (std::vector<std::string>{"time Time 127.0.0.1:60001", "data Mixer0 127.0.0.5:50001",
                                        "data Mixer0 127.0.0.6:50002"}));
    queue.post(u::Mixer{{1.0, 0.2, 0.0, 0.0}, 0.5});
    EXPECT_EQ(node.on_frame_tick(kStart + 1040ms).size(), 1U);
}

TEST_F(NodeFixture, SequenceWrapsAndFrameCopiesTheLiveLayer)
{
    queue.post(u::LayerValues{3.0, 60.0, 128.0, 1.0, 4, 2});
    queue.post(u::LiveLayer{4});
    Outgoing last;
    for (int i = 0; i < 256; ++i) {
        last = node.on_frame_tick(kStart + i * 20ms);
    }
    EXPECT_EQ(last[0].bytes[16], 255);
    EXPECT_EQ(node.on_frame_tick(kStart + 6s)[0].bytes[16], 0); // after 255 comes 0
    const Bytes& time = last[0].bytes;
    EXPECT_EQ(u32_at(time, 24 + 4 * 6), 3000U); // layer 7 = layer 4
    EXPECT_EQ(u32_at(time, 56 + 4 * 6), 60000U);
    EXPECT_EQ(time[88 + 6], 2);
    EXPECT_EQ(node.master().title, ""); // texts only at the second tick
}

TEST_F(NodeFixture, SlavesPrunedAfterFiveSilentSeconds)
{
    add_slave(slave_a, 50001);
    add_slave(slave_b, 50002, kStart + 2s);
    EXPECT_EQ(node.on_second_tick(kStart + 4999ms).size(), 4U); // 4.999 s: still there
    node.on_second_tick(kStart + 5s);
    ASSERT_EQ(node.slaves().size(), 1U);
    EXPECT_EQ(node.slaves()[0].address, slave_b);
    const auto out = node.on_second_tick(kStart + 6s);
    EXPECT_EQ(u32_at(out[0].bytes, 24) & 0xFFFF, 2U);
    node.on_second_tick(kStart + 7s);
    EXPECT_TRUE(node.slaves().empty());
}

TEST_F(NodeFixture, OptInsRegisterOnlySlaveNodeTypes)
{
    qm::test::LogCapture logs;
    Bytes short_optin = optin(4, 1);
    short_optin.resize(27);
    struct Case
    {
        Bytes datagram;
        bool registered;
    };
    const Case cases[] = {
        {optin(2, 1), false}, // another master
        {optin(8, 1), false}, // type 8
        {short_optin, false}, // too short
        {optin(1, 1), true},
    };
    for (const Case& c : cases) {
        TcnetSlaves slaves;
        register_tcnet_slave(slaves, c.datagram, slave_a, kStart);
        EXPECT_EQ(slaves.list.size(), c.registered ? 1U : 0U);
    }
    add_slave(slave_a, 50001);
    add_slave(slave_a, 50009, kStart + 1s); // a second OptIN replaces the port
    ASSERT_EQ(node.slaves().size(), 1U);
    EXPECT_EQ(node.slaves()[0].listener_port, 50009);
    EXPECT_EQ(node.slaves()[0].last_seen, kStart + 1s);
    EXPECT_EQ(logs.count("info TCNet: discovered slave at 127.0.0.5:50001"), 1U);
    // The discovery socket registers the same way.
    node.on_discovery_datagram(optin(4, 40000), slave_b, kStart);
    EXPECT_EQ(node.slaves().size(), 2U);
}

TEST_F(NodeFixture, AtMostSixtyFourSlavesWithOneWarn)
{
    qm::test::LogCapture logs;
    for (std::uint32_t i = 0; i < kMaxSlaves + 3; ++i) {
        add_slave(boost::asio::ip::address_v4(0x7F000100U + i), 50000);
    }
    EXPECT_EQ(node.slaves().size(), kMaxSlaves);
    EXPECT_EQ(logs.count_containing("TCNet: ignoring slave"), 1U);
    EXPECT_EQ(logs.count_containing("TCNet: discovered slave"), kMaxSlaves);
}

TEST_F(NodeFixture, TypeThirtyRegistration)
{
    node.on_listener_datagram(registration(45, 50005), slave_a, kStart); // no port field: nothing
    node.on_listener_datagram(registration(46, 0), slave_a, kStart);     // port 0: nothing
    EXPECT_TRUE(node.slaves().empty());
    auto wrong = registration(46, 50005);
    wrong[40] = 0xBD;
    node.on_listener_datagram(wrong, slave_a, kStart);
    EXPECT_TRUE(node.slaves().empty());

    node.on_listener_datagram(registration(46, 50005), slave_a, kStart);
    ASSERT_EQ(node.slaves().size(), 1U);
    EXPECT_EQ(node.slaves()[0].listener_port, 50005);
    node.on_listener_datagram(registration(42, 0), slave_a, kStart + 3s); // a known slave: refreshed
    EXPECT_EQ(node.slaves()[0].last_seen, kStart + 3s);
    EXPECT_EQ(node.slaves()[0].listener_port, 50005);
}

TEST_F(NodeFixture, RequestsAnsweredOnlyForKnownSlaves)
{
    queue.post(u::LayerValues{1.0, 2.0, 120.0, 1.0, 1, 1});
    queue.post(u::LayerTexts{"Art", "Tit", 1});
    queue.post(u::LiveLayer{1});
    node.on_second_tick(kStart); // the master record is now active
    ASSERT_GT(node.master().bpm, 0.0);

    EXPECT_TRUE(node.on_listener_datagram(request(2, 1), slave_a, kStart).empty()); // unknown sender
    add_slave(slave_a, 50001);
    struct Case
    {
        std::uint8_t data_type;
        std::uint8_t layer;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {2, 1, {"data Metrics1 127.0.0.5:50001"}},
        {4, 1, {"data Metadata1 127.0.0.5:50001"}},
        {2, 7, {"data Metrics7 127.0.0.5:50001"}},
        {4, 8, {"data Metadata8 127.0.0.5:50001"}},
        {2, 0, {}},
        {2, 9, {}},
        {3, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(node.on_listener_datagram(request(c.data_type, c.layer), slave_a, kStart)),
                  c.answer)
            << int(c.data_type) << "/" << int(c.layer);
    }
    // Layer 1 answers from its record; layer 7 from a fresh one although the master record is active.
    const auto one = node.on_listener_datagram(request(2, 1), slave_a, kStart);
    EXPECT_EQ(u32_at(one[0].bytes, 112), 12000U);
    const auto seven = node.on_listener_datagram(request(2, 7), slave_a, kStart);
    EXPECT_EQ(u32_at(seven[0].bytes, 112), 0U);
    EXPECT_EQ(u32_at(seven[0].bytes, 40), kNominalSpeed);
    // Short datagrams and wrong magic are ignored.
    Bytes short_request = request(2, 1);
    short_request.resize(25);
    EXPECT_TRUE(node.on_listener_datagram(short_request, slave_a, kStart).empty());
    auto bad = request(2, 1);
    bad[4] = 'X';
    EXPECT_TRUE(node.on_listener_datagram(bad, slave_a, kStart).empty());
}

TEST(TcnetNodeMode, LoopbackDecidedFromTheBindAddress)
{
    struct Case
    {
        const char* bind;
        bool loopback;
    };
    for (const Case c : {Case{"127.0.0.1", true}, Case{"127.1.2.3", true}, Case{"192.168.1.20", false},
                         Case{"127.0.0.1 ", false}, Case{"0127.0.0.1", false}, Case{"::1", false},
                         Case{"", false}, Case{"127.000.000.001x", false}}) {
        EXPECT_EQ(is_tcnet_loopback(c.bind), c.loopback) << c.bind;
    }
    TcnetUpdateQueue q;
    TcnetNodeState broadcast(
        "192.168.1.20", kStart, [] { return std::chrono::system_clock::now(); }, q);
    EXPECT_EQ(broadcast.broadcast_target().to_string(), "255.255.255.255");
}

TEST(TcnetQueue, BoundedWithOneWarnLinePerSpell)
{
    qm::test::LogCapture logs;
    TcnetUpdateQueue q(3);
    q.post_deck_status(2, 1.0, 2.0, 120.0, 1.0, 3, true);
    q.post_track("A", "T", 2);
    q.post_levels(0.1, 0.2, 0.3, 0.4, 0.5);
    q.post_live_layer(2);
    q.post_live_layer(3);
    EXPECT_EQ(logs.count_containing("TCNet data queue is full"), 1U);
    const auto items = q.take_all();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(std::get<u::LayerValues>(items[0]), (u::LayerValues{1.0, 2.0, 120.0, 1.0, 2, 3}));
    EXPECT_EQ(std::get<u::LayerTexts>(items[1]), (u::LayerTexts{"A", "T", 2}));
    EXPECT_EQ(std::get<u::Mixer>(items[2]), (u::Mixer{{0.1, 0.2, 0.3, 0.4}, 0.5}));
    EXPECT_TRUE(q.post(u::LiveLayer{1}));
}
