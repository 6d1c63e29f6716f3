// Tests of the Art-Net packets byte for byte and through tshark's dissector, the control channel's
// matching and change detection, and the output target table from an injected interface list.
#include "net/artnet/artnet_listener.hpp"
#include "net/artnet/artnet_output.hpp"
#include "net/artnet/artnet_packets.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/child_process.hpp"
#include "support/pcap.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using boost::asio::ip::address_v4;
using boost::asio::ip::make_address_v4;
using qm::artnet::build_artdmx_packet;
using qm::artnet::build_arttimecode_packet;
using Bytes = std::vector<std::uint8_t>;
using Numeric = qm::mediator_message::Numeric;
using qm::test::split_lines;
using qm::test::write_pcap;

namespace {

const Bytes kHeader{'A', 'r', 't', '-', 'N', 'e', 't', 0};

Bytes to_bytes(std::span<const std::uint8_t> packet)
{
    return Bytes(packet.begin(), packet.end());
}

// An ArtDmx datagram as a console would send it: `data` as the slots, `length` in the header.
Bytes artdmx(std::uint8_t subuni, std::uint8_t net, const Bytes& data,
             std::optional<std::uint16_t> length = {})
{
    const std::uint16_t n = length.value_or(static_cast<std::uint16_t>(data.size()));
    Bytes out = kHeader;
    out.insert(out.end(), {0x00, 0x50, 0, 14, 1, 0, subuni, net, static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n & 0xff)});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace

TEST(ArtTimeCode, BytesForEachFrameRate)
{
    struct Case
    {
        double fps;
        std::uint8_t type;
    };
    // 29.97 carries type 2 although its frames are counted non-drop: consoles key on it.
    for (const auto& c : {Case{24.0, 0}, Case{25.0, 1}, Case{29.97, 2}, Case{30.0, 3}, Case{23.976, 3},
                          Case{29.970000001, 3}, Case{0.0, 3}}) {
        Bytes expected = kHeader;
        expected.insert(expected.end(), {0x00, 0x97, 0, 14, 0, 0, 29, 59, 58, 23, c.type});
        EXPECT_EQ(to_bytes(build_arttimecode_packet(23, 58, 59, 29, c.fps)), expected) << c.fps;
    }
}

TEST(ArtDmx, Bytes)
{
    struct Case
    {
        std::uint16_t universe;
        std::uint16_t channel;
        std::uint8_t value;
        std::uint8_t subuni;
        std::uint8_t net;
        int slot; // -1: every slot 0
    };
    const Case cases[] = {
        {1, 0, 255, 0x01, 0x00, 0},        {0x0123, 7, 9, 0x23, 0x01, 7}, {0x8123, 7, 9, 0x23, 0x01, 7},
        {0x7fff, 511, 1, 0xff, 0x7f, 511}, {1, 512, 255, 0x01, 0x00, -1}, {1, 65535, 255, 0x01, 0x00, -1},
    };
    for (const auto& c : cases) {
        Bytes expected = kHeader;
        expected.insert(expected.end(), {0x00, 0x50, 0, 14, 0, 0, c.subuni, c.net, 0x02, 0x00});
        expected.resize(530, 0);
        if (c.slot >= 0) {
            expected[18 + static_cast<std::size_t>(c.slot)] = c.value;
        }
        EXPECT_EQ(to_bytes(build_artdmx_packet(c.universe, c.channel, c.value)), expected)
            << c.universe << "/" << c.channel;
    }
}

// tshark's Art-Net dissector reads our packets as we mean them (its ArtTimeCode support lists the
// body after the header as excess bytes: filler, frames, seconds, minutes, hours, type).
TEST(ArtnetPackets, TsharkDissector)
{
    const fs::path pcap = fs::temp_directory_path() / ("qm-artnet-" + std::to_string(::getpid()) + ".pcap");
    write_pcap(pcap, {to_bytes(build_arttimecode_packet(1, 2, 3, 4, 29.97)),
                      to_bytes(build_arttimecode_packet(10, 20, 30, 24, 25.0)),
                      to_bytes(build_artdmx_packet(0x0123, 0, 255))});
    const auto run = qm::test::run_to_end({"tshark",
                                           "-r",
                                           pcap.string(),
                                           "-T",
                                           "fields",
                                           "-E",
                                           "separator=|",
                                           "-e",
                                           "artnet.header.id",
                                           "-e",
                                           "artnet.header.opcode",
                                           "-e",
                                           "artnet.header.protver",
                                           "-e",
                                           "artnet.excess_bytes",
                                           "-e",
                                           "artnet.output.sequence",
                                           "-e",
                                           "artnet.output.physical",
                                           "-e",
                                           "artnet.output.universe",
                                           "-e",
                                           "artnet.output.length"},
                                          std::chrono::milliseconds(30000));
    if (!run || run->exit_code != 0 || run->output.empty()) {
        fs::remove(pcap);
        GTEST_SKIP() << "tshark cannot run here";
    }
    EXPECT_EQ(split_lines(run->output), (std::vector<std::string>{
                                            "Art-Net|0x9700|14|00000403020102||||",
                                            "Art-Net|0x9700|14|0000181e140a01||||",
                                            "Art-Net|0x5000|14||0|0|291|512",
                                        }));
    const auto verbose = qm::test::run_to_end({"tshark", "-r", pcap.string(), "-V", "-O", "dmx_chan"},
                                              std::chrono::milliseconds(30000));
    fs::remove(pcap);
    ASSERT_TRUE(verbose && verbose->exit_code == 0);
    // The first slot is full, the rest of the first row empty.
    EXPECT_NE(verbose->output.find("0x001:  FL  0%  0%  0%"), std::string::npos) << verbose->output;
}

TEST(ArtnetControl, ChannelMatch)
{
    struct Case
    {
        const char* name;
        Bytes datagram;
        std::uint16_t subnet, universe, channel;
        std::optional<std::uint8_t> value;
    };
    Bytes data(512, 0);
    data[0] = 3;
    data[9] = 5;
    Bytes wrong_opcode = artdmx(0x01, 0, data);
    wrong_opcode[9] = 0x51;
    Bytes wrong_id = artdmx(0x01, 0, data);
    wrong_id[7] = 'X';
    const Case cases[] = {
        {"subnet 0 universe 1", artdmx(0x01, 0, data), 0, 1, 0, 3},
        {"any Net byte", artdmx(0x01, 0x7f, data), 0, 1, 0, 3},
        {"subnet and universe nibbles", artdmx(0x2a, 0, data), 2, 10, 9, 5},
        {"other universe", artdmx(0x02, 0, data), 0, 1, 0, std::nullopt},
        {"other subnet", artdmx(0x11, 0, data), 0, 1, 0, std::nullopt},
        {"universe above 15 never matches", artdmx(0x01, 0, data), 0, 17, 0, std::nullopt},
        {"only the low byte of the universe", artdmx(0x01, 0, data), 0, 0x0101, 0, 3},
        {"only the low byte of the subnet", artdmx(0x11, 0, data), 0x0201, 1, 0, 3},
        {"subnet above 15 never matches", artdmx(0xf1, 0, data), 0x1f, 1, 0, std::nullopt},
        {"low byte of universe 0x0201", artdmx(0x0f, 0, data), 0, 0x020f, 0, 3},
        {"length 10, channel 10", artdmx(0x01, 0, data, 10), 0, 1, 10, std::nullopt},
        {"length 10, channel 9", artdmx(0x01, 0, data, 10), 0, 1, 9, 5},
        {"length past the datagram", artdmx(0x01, 0, Bytes(4, 7), 512), 0, 1, 4, std::nullopt},
        {"short datagram", Bytes(kHeader.begin(), kHeader.end()), 0, 0, 0, std::nullopt},
        {"header only", artdmx(0x01, 0, {}), 0, 1, 0, std::nullopt},
        {"not ArtDmx", wrong_opcode, 0, 1, 0, std::nullopt},
        {"not Art-Net", wrong_id, 0, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::artnet::artdmx_channel_value(c.datagram, c.subnet, c.universe, c.channel), c.value)
            << c.name;
    }
}

// Posts only on change (the first value counts), and only for values 0 to 6.
TEST(ArtnetControl, PostsOnlyOnChange)
{
    qm::artnet::ArtnetControlChannel control({"", 0, 1, 4});
    qm::testing::RecordingMediatorSender mediator;
    const auto frame = [](std::uint8_t value, std::uint8_t subuni = 0x01) {
        Bytes data(512, 0);
        data[4] = value;
        return artdmx(subuni, 0, data);
    };
    struct Step
    {
        Bytes datagram;
        std::optional<double> posted;
    };
    const Step steps[] = {
        {frame(2), 2.0}, {frame(2), {}},       {frame(2), {}},  {frame(9), {}},
        {frame(2), 2.0}, {frame(0), 0.0},      {frame(6), 6.0}, {frame(7), {}},
        {frame(6), 6.0}, {frame(3, 0x02), {}}, // another universe does not count, nor change the last value
        {frame(6), {}},
    };
    int index = 0;
    for (const auto& step : steps) {
        control.handle_datagram(step.datagram, mediator);
        const auto posted = mediator.take();
        if (step.posted) {
            EXPECT_EQ(posted, (std::vector<qm::MediatorMessage>{Numeric{0, 0, *step.posted}}))
                << "step " << index;
        } else {
            EXPECT_TRUE(posted.empty()) << "step " << index;
        }
        ++index;
    }
}

TEST(ArtnetTarget, BroadcastFromInterfaceList)
{
    using qm::io::NetInterface;
    const auto iface = [](const char* address, std::optional<const char*> netmask) {
        return NetInterface{"eth", make_address_v4(address),
                            netmask ? std::optional(make_address_v4(*netmask)) : std::nullopt, true};
    };
    struct Case
    {
        const char* name;
        std::vector<NetInterface> interfaces;
        const char* address;
        const char* broadcast;
    };
    const Case cases[] = {
        {"same /24", {iface("192.168.1.5", "255.255.255.0")}, "192.168.1.20", "192.168.1.255"},
        {"no interface in the subnet", {iface("10.0.0.2", "255.0.0.0")}, "192.168.1.20", "192.168.1.255"},
        {"no interfaces", {}, "192.168.7.20", "192.168.7.255"},
        {"/16", {iface("10.1.2.3", "255.255.0.0")}, "10.1.9.9", "10.1.255.255"},
        {"first match wins",
         {iface("10.1.2.3", "255.255.0.0"), iface("10.1.9.1", "255.255.255.0")},
         "10.1.9.9",
         "10.1.255.255"},
        {"zero netmask skipped",
         {iface("0.0.0.0", "0.0.0.0"), iface("2.0.0.1", "255.0.0.0")},
         "2.3.4.5",
         "2.255.255.255"},
        {"missing netmask skipped", {iface("172.16.0.1", std::nullopt)}, "172.16.5.6", "172.16.5.255"},
    };
    for (const auto& c : cases) {
        const qm::io::FixedInterfaces interfaces(c.interfaces);
        EXPECT_EQ(qm::artnet::artnet_broadcast_address(make_address_v4(c.address), interfaces).to_string(),
                  c.broadcast)
            << c.name;
    }
}

TEST(ArtnetTarget, SacnInterfaceFollowsBindAddress)
{
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address("192.168.1.20"), 0xc0a80114U);
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address("127.0.0.1"), 0x7f000001U);
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address("artnet.local"), std::nullopt);
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address("[::1]"), std::nullopt);
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address(""), std::nullopt);
    EXPECT_EQ(qm::artnet::sacn_interface_for_bind_address("192.168.001.020x"), std::nullopt);
}
