// The TCNet packets byte for byte against layouts written out here from the protocol's tables.
#include "net/tcnet/tcnet_packets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace qm::tcnet;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An expected packet: zeros, with fields written at their offsets.
class Layout
{
  public:
    explicit Layout(std::size_t size) : bytes_(size, 0) {}
    Layout& u8(std::size_t at, std::uint8_t v)
    {
        bytes_.at(at) = v;
        return *this;
    }
    Layout& u16(std::size_t at, std::uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    Layout& u32(std::size_t at, std::uint32_t v)
    {
        return u16(at, static_cast<std::uint16_t>(v & 0xFFFF))
            .u16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
    Layout& text(std::size_t at, const std::string& s)
    {
        for (std::size_t i = 0; i < s.size(); ++i) {
            u8(at + i, static_cast<std::uint8_t>(s[i]));
        }
        return *this;
    }
    Layout& header(std::uint8_t type, std::uint8_t sequence, std::uint32_t timestamp)
    {
        return u16(0, 0xFF55)
            .u8(2, 3)
            .u8(3, 5)
            .text(4, "TCN")
            .u8(7, type)
            .text(8, "VEZIVI84")
            .u8(16, sequence)
            .u8(17, 2)
            .u16(18, 7)
            .u32(20, timestamp);
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

template <std::size_t N> Bytes b(const std::array<std::uint8_t, N>& p)
{
    return Bytes(p.begin(), p.end());
}

// Layers 1 to 4 with distinct values; layer 2 idle and untitled, so inactive.
struct Records
{
    std::array<TcnetLayer, 6> layers{};
    TcnetLayer master;
    Records()
    {
        for (std::size_t i = 0; i < 4; ++i) {
            auto& r = layers[i];
            r.bpm = i == 1 ? 0.0 : 120.0 + static_cast<double>(i);
            r.position = 1000U * static_cast<std::uint32_t>(i + 1);
            r.length = 200000U + static_cast<std::uint32_t>(i);
            r.beat = static_cast<std::uint8_t>(i + 1);
            r.state = i == 1 ? kStateIdle : kStatePlaying;
            r.track_id = i == 3 ? 9U : 0U;
        }
        layers[5].bpm = 99.0; // layers 5 and 6 never reach a packet
        layers[5].position = 777;
    }
    LayerView view() const { return {layers, master}; }
};

} // namespace

TEST(TcnetPackets, OptInGolden)
{
    const Bytes expected = Layout(68)
                               .header(2, 17, 123456)
                               .u16(24, 3)
                               .u16(26, 65100)
                               .u16(28, 43199)
                               .text(32, "PIONEER DJ CORP")
                               .text(48, "DOZIRORER ADIRAV")
                               .u8(64, 3)
                               .bytes();
    EXPECT_EQ(b(build_tcnet_optin_packet({17, 123456}, {3, 65100}, 43199)), expected);
    // Uptime wraps at 12 hours.
    EXPECT_EQ(b(build_tcnet_optin_packet({17, 123456}, {3, 65100}, 43200))[28], 0);
}

TEST(TcnetPackets, StatusGolden)
{
    Records r;
    r.master.bpm = 126.0;
    r.master.state = kStatePaused;
    Layout expected(300);
    expected.header(5, 255, 999999).u16(24, 2).u16(26, 40000);
    expected.u8(34, 1).u8(35, 0).u8(36, 3).u8(37, 4).u8(40, 7);
    expected.u8(42, 3).u8(43, 0).u8(44, 3).u8(45, 3).u8(48, 5);
    expected.u32(50 + 12, 9).u32(50 + 24, 1); // layer 4's own id; layer 7 with bpm and no id: 1
    expected.u8(83, 30).text(120, "DOZIRORER ADIRAV");
    for (std::size_t layer : {0, 1, 2, 3, 6}) {
        expected.text(172 + 16 * layer, "CDJ-3000");
    }
    EXPECT_EQ(b(build_tcnet_status_packet({255, 999999}, {2, 40000}, r.view())), expected.bytes());

    // A master record without bpm is no source and has track id 0.
    r.master.bpm = 0.0;
    const auto idle = build_tcnet_status_packet({0, 0}, {1, 65100}, r.view());
    EXPECT_EQ(idle[40], 0);
    EXPECT_EQ(idle[50 + 24], 0);
}

TEST(TcnetPackets, TimeGolden)
{
    Records r;
    r.master.position = 4242;
    r.master.length = 5151;
    r.master.beat = 2;
    r.master.state = kStatePlaying;
    Layout expected(154);
    expected.header(254, 0, 5);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& l = r.layers[i];
        expected.u32(24 + 4 * i, l.position).u32(56 + 4 * i, l.length).u8(88 + i, l.beat).u8(96 + i, l.state);
    }
    expected.u32(24 + 24, 4242).u32(56 + 24, 5151).u8(88 + 6, 2).u8(96 + 6, 3).u8(105, 30);
    EXPECT_EQ(b(build_tcnet_time_packet({0, 5}, r.view())), expected.bytes());
}

TEST(TcnetPackets, MetricsGoldenAndBpmEdges)
{
    TcnetLayer l;
    l.state = kStatePlaying;
    l.beat = 3;
    l.length = 300000;
    l.position = 61234;
    l.speed = 34406;
    l.bpm = 128.5;
    const Bytes expected = Layout(122)
                               .header(200, 9, 1)
                               .u8(24, 2)
                               .u8(25, 7)
                               .u8(27, 3)
                               .u8(29, 2)
                               .u8(31, 3)
                               .u32(32, 300000)
                               .u32(36, 61234)
                               .u32(40, 34406)
                               .u8(45, 30)
                               .u32(57, 3)
                               .u32(112, 12850)
                               .u16(116, 32768)
                               .u32(118, 1)
                               .bytes();
    EXPECT_EQ(b(build_tcnet_metrics_packet({9, 1}, 7, l)), expected);

    struct Case
    {
        double bpm;
        std::uint32_t at_112;
    };
    for (const Case c : {Case{-1.0, 0}, Case{0.0, 0}, Case{1e12, 4294967295U}, Case{std::nan(""), 0}}) {
        l.bpm = c.bpm;
        const auto p = build_tcnet_metrics_packet({0, 0}, 1, l);
        const std::uint32_t got =
            p[112] | (p[113] << 8) | (p[114] << 16) | (static_cast<std::uint32_t>(p[115]) << 24);
        EXPECT_EQ(got, c.at_112) << c.bpm;
    }
    l.track_id = 77;
    EXPECT_EQ(build_tcnet_metrics_packet({0, 0}, 1, l)[118], 77);
}

TEST(TcnetPackets, MetadataTextsAsUtf32)
{
    TcnetLayer l;
    l.artist = std::string(70, 'a');
    l.title = "";
    Layout expected(548);
    expected.header(200, 1, 2).u8(24, 4).u8(25, 3);
    for (std::size_t i = 0; i < 64; ++i) {
        expected.u32(29 + 4 * i, 'a'); // all 64 units, no terminator
    }
    expected.u32(543, 1);
    EXPECT_EQ(b(build_tcnet_metadata_packet({1, 2}, 3, l)), expected.bytes());

    // One code unit per character, also outside the Basic Multilingual Plane; invalid UTF-8 is U+FFFD.
    l.artist = "";
    l.title = "\xF0\x9F\x8E\xB5 \xC3\xA9\xFF";
    Layout texts(548);
    texts.header(200, 0, 0).u8(24, 4).u8(25, 1).u32(543, 5);
    texts.u32(285, 0x1F3B5).u32(289, ' ').u32(293, 0xE9).u32(297, 0xFFFD);
    l.track_id = 5;
    EXPECT_EQ(b(build_tcnet_metadata_packet({0, 0}, 1, l)), texts.bytes());
}

TEST(TcnetPackets, MixerGolden)
{
    TcnetMixer m;
    m.channels = {10, 20, 30, 255};
    m.crossfader = 64;
    const Bytes expected = Layout(270)
                               .header(200, 4, 0)
                               .u8(24, 150)
                               .text(29, "VED-EDAVUZ")
                               .u8(62, 255)
                               .u8(99, 64)
                               .u8(127, 10)
                               .u8(151, 20)
                               .u8(175, 30)
                               .u8(199, 255)
                               .bytes();
    EXPECT_EQ(b(build_tcnet_mixer_packet({4, 0}, m)), expected);
    EXPECT_EQ(build_tcnet_mixer_packet({0, 0}, TcnetMixer{})[99], 127); // before any update
}

TEST(TcnetPackets, TimestampIsMicrosecondsWithinTheSecond)
{
    using namespace std::chrono;
    const auto at = [](std::int64_t us) { return system_clock::time_point(microseconds(us)); };
    EXPECT_EQ(tcnet_timestamp(at(1'700'000'123'456)), 123456U);
    EXPECT_EQ(tcnet_timestamp(at(0)), 0U);
    EXPECT_EQ(tcnet_timestamp(at(-1)), 0U); // before 1970
    EXPECT_EQ(tcnet_timestamp(at(-500'000'000)), 0U);
}
