// The E1.31 codec byte for byte and through tshark's dissector, the receiver's source rules, the
// control channel's change detection and the choice of listen interfaces.
#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_packet.hpp"
#include "net/sacn/sacn_receiver.hpp"
#include "net/sacn/sacn_sender.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/child_process.hpp"
#include "support/pcap.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace qm::sacn;
using boost::asio::ip::make_address_v4;
using Bytes = std::vector<std::uint8_t>;
using Numeric = qm::mediator_message::Numeric;
using namespace std::chrono_literals;

namespace {

// Sixteen distinct bytes, so a swapped or shifted byte of the id shows in a comparison. The tshark
// test expects the same bytes in dashed form, so a change here must be made there too.
const Cid kCid{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
               0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Runs the program's own builder, so the parser tests below feed on its output; GoldenBytes is
// what ties that output to a fixed layout. The defaults make a packet the parser takes, so a test
// names just the fields it cares about.
Bytes packet(std::uint16_t universe, std::uint8_t sequence = 1, std::uint8_t options = 0,
             std::string_view name = "Quillmarsh Viewer 4.0.10", const Slots& slots = {},
             const Cid& cid = kCid, std::uint8_t priority = kDefaultPriority)
{
    SacnPacket out;
    build_sacn_packet(SacnHeader{cid, name, priority, sequence, options, universe}, slots, out);
    return Bytes(out.begin(), out.end());
}

// Writes the high byte first: 0x1234 becomes 0x12 at `at` and 0x34 after it. Both bytes must
// already exist, as nothing is checked here.
void put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// A data packet with `count` property values (start code plus count - 1 slots), lengths to match.
Bytes short_packet(std::uint16_t universe, std::size_t count, std::uint8_t start_code = 0,
                   const Cid& cid = kCid, std::uint8_t sequence = 1, std::uint8_t priority = 100,
                   std::uint8_t options = 0)
{
    // Starts from a full packet of 638 bytes and cuts it down, so the header fields stay as the
    // builder wrote them and just the sizes need rewriting.
    Bytes b = packet(universe, sequence, options, "desk", {}, cid, priority);
    b.resize(125 + count);
    // Each length field counts from its own offset to the end of the datagram, in the low 12 bits
    // under the flag nibble 7. With 11 property values the size is 136, so this field becomes
    // 0x7000 | 120 = 0x7078; the next two count 98 and 21 bytes.
    put16(b, 16, static_cast<std::uint16_t>(0x7000 | (b.size() - 16)));
    put16(b, 38, static_cast<std::uint16_t>(0x7000 | (b.size() - 38)));
    put16(b, 115, static_cast<std::uint16_t>(0x7000 | (b.size() - 115)));
    put16(b, 123, static_cast<std::uint16_t>(count));
    b[125] = start_code;
    return b;
}

Bytes with_slot(Bytes b, std::size_t index, std::uint8_t value)
{
    // The start code sits at offset 125, so zero-based slot 0 is at 126. The packet comes in by
    // value, which leaves the caller's copy unchanged, and `at` throws if a short packet has no
    // such slot.
    b.at(126 + index) = value;
    return b;
}

} // namespace

// Every field of the packet at its offset, against the layout written out by hand.
TEST(SacnPacket, GoldenBytes)
{
    // The marks lie on the first, the 256th and the last slot, at offsets 126, 381 and 637, so
    // slots that are shifted or cut off cannot pass.
    Slots slots{};
    slots[0] = 0x11;
    slots[255] = 0x22;
    slots[511] = 0xff;
    const Bytes b = packet(0x1234, 0xfe, kOptionStreamTerminated, "Quillmarsh Viewer 4.0.10", slots);
    ASSERT_EQ(b.size(), 638U);
    Bytes expected{0x00, 0x10, 0x00, 0x00, 'A',  'S', 'C', '-',
                   'E',  '1',  '.',  '1',  '7',  0,   0,   0, // preamble, id
                   0x72, 0x6e, 0x00, 0x00, 0x00, 0x04};       // root flags, vector
    expected.insert(expected.end(), kCid.begin(), kCid.end());
    expected.insert(expected.end(), {0x72, 0x58, 0x00, 0x00, 0x00, 0x02}); // framing flags, vector
    const std::string name = "Quillmarsh Viewer 4.0.10";
    expected.insert(expected.end(), name.begin(), name.end());
    // The name field starts at offset 44 and takes 64 bytes: 24 of text here, then 40 zeros.
    // Priority therefore lands at offset 108.
    expected.resize(44 + 64, 0);
    expected.insert(expected.end(), {100, 0x00, 0x00, 0xfe, 0x40, 0x12, 0x34}); // priority .. universe
    // The length 0x20b is 523, the 638 bytes less the 115 before this block. The count 0x0201 is
    // 513: the start code and 512 slots.
    expected.insert(expected.end(), {0x72, 0x0b, 0x02, 0xa1, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x00});
    expected.insert(expected.end(), slots.begin(), slots.end());
    EXPECT_EQ(b, expected);
}

TEST(SacnPacket, UniverseGroups)
{
    struct Case
    {
        std::uint16_t universe;
        const char* group;
        std::uint8_t high, low;
    };
    // The two bytes of the universe become the last two parts of the address: 63999 is 0xf9ff,
    // hence 249.255. Universes 1 and 256 tell the high byte from the low one.
    for (const Case& c : {Case{1, "239.255.0.1", 0, 1}, Case{256, "239.255.1.0", 1, 0},
                          Case{63999, "239.255.249.255", 0xf9, 0xff}, Case{0, "239.255.0.0", 0, 0}}) {
        EXPECT_EQ(boost::asio::ip::address_v4(universe_group(c.universe)).to_string(), c.group) << c.universe;
        const Bytes b = packet(c.universe);
        EXPECT_EQ(b[113], c.high) << c.universe;
        EXPECT_EQ(b[114], c.low) << c.universe;
    }
}

// The name is cut after whole characters within 63 bytes; the field always ends with a zero byte.
TEST(SacnPacket, SourceNameField)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string kept;
    };
    const std::string seventy(70, 'n');
    const std::string e_acute = "\xc3\xa9";
    const std::string euro = "\xe2\x82\xac";
    // The limits are counted in bytes, not characters. 62 letters and a two-byte character make
    // 64, so the whole character goes and 62 bytes stay; 61 letters and the same character make
    // exactly 63 and are kept. A three-byte character after 61 letters would end at 64, so 61
    // stay.
    const Case cases[] = {
        {"70 ASCII characters", seventy, seventy.substr(0, 63)},
        {"two-byte character over byte 63", std::string(62, 'a') + e_acute + "z", std::string(62, 'a')},
        {"two-byte character ending at byte 63", std::string(61, 'a') + e_acute + "z",
         std::string(61, 'a') + e_acute},
        {"three-byte character over byte 63", std::string(61, 'a') + euro, std::string(61, 'a')},
        {"empty", "", ""},
        {"program name", sacn_source_name(), sacn_source_name()},
    };
    for (const Case& c : cases) {
        const auto field = source_name_field(c.name);
        std::string expected = c.kept;
        expected.resize(64, '\0');
        EXPECT_EQ(std::string(field.begin(), field.end()), expected) << c.what;
        EXPECT_EQ(field[63], 0) << c.what;
        // Sends the name through builder and parser as well: the parsed name must end where the
        // zero padding starts. A packet that fails to parse makes value() throw, which fails the
        // test.
        EXPECT_EQ(parse_sacn_packet(packet(1, 1, 0, c.name)).value().source_name, c.kept) << c.what;
    }
    EXPECT_EQ(sacn_source_name().rfind("Quillmarsh Viewer ", 0), 0U);
}

// tshark's ACN dissector reads our packets as we mean them.
TEST(SacnPacket, TsharkDissector)
{
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's capture.
    const fs::path pcap = fs::temp_directory_path() / ("qm-sacn-" + std::to_string(::getpid()) + ".pcap");
    qm::test::write_pcap(pcap,
                         {packet(1, 1), packet(256, 200, kOptionStreamTerminated, std::string(70, 'n')),
                          packet(63999, 255, 0, std::string(62, 'a') + "\xc3\xa9")},
                         kSacnPort);
    // The order of the -e options is the order of the columns in the expected lines, with |
    // between them, so the two must change together.
    const auto run = qm::test::run_to_end({"tshark",
                                           "-r",
                                           pcap.string(),
                                           "--enable-heuristic",
                                           "acn",
                                           "-o",
                                           "acn.dmx_enable:TRUE",
                                           "-T",
                                           "fields",
                                           "-E",
                                           "separator=|",
                                           "-e",
                                           "acn.cid",
                                           "-e",
                                           "acn.dmx.source_name",
                                           "-e",
                                           "acn.dmx.seq_number",
                                           "-e",
                                           "acn.dmx.option_s",
                                           "-e",
                                           "acn.dmx.universe",
                                           "-e",
                                           "acn.dmx.count"},
                                          30000ms);
    // Removed before the result is looked at, so that the skip below leaves no file behind.
    fs::remove(pcap);
    // A missing tshark, an exit code other than 0 and empty output all end in a skip, not a
    // failure. A machine without a working tshark therefore tests nothing here.
    if (!run || run->exit_code != 0 || run->output.empty()) {
        GTEST_SKIP() << "tshark cannot run here";
    }
    const std::string cid = "10213243-5465-7687-98a9-bacbdcedfe0f";
    // The second packet proves the terminated option (column 1 instead of 0) and the cut to 63
    // letters, the third the highest values used and a dropped two-byte character. The count is
    // 513 in all three, as the start code is counted with the 512 slots.
    EXPECT_EQ(qm::test::split_lines(run->output), (std::vector<std::string>{
                                                      cid + "|Quillmarsh Viewer 4.0.10|1|0|1|513",
                                                      cid + "|" + std::string(63, 'n') + "|200|1|256|513",
                                                      cid + "|" + std::string(62, 'a') + "|255|0|63999|513",
                                                  }))
        << run->output;
}

TEST(SacnPacket, ParseRoundTripAndShortUniverses)
{
    Slots slots{};
    slots[0] = 7;
    slots[511] = 9;
    auto data = parse_sacn_packet(packet(42, 17, 0, "desk", slots));
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->cid, kCid);
    EXPECT_EQ(data->source_name, "desk");
    EXPECT_EQ(data->priority, 100);
    EXPECT_EQ(data->sequence, 17);
    EXPECT_EQ(data->universe, 42);
    EXPECT_EQ(data->start_code, 0);
    EXPECT_EQ(data->slots, Bytes(slots.begin(), slots.end()));

    // Fewer than 512 slots is valid; a start code alone carries none.
    for (const std::size_t count : {1U, 2U, 25U, 512U}) {
        auto d = parse_sacn_packet(short_packet(1, count));
        ASSERT_TRUE(d) << count << ": " << d.error();
        EXPECT_EQ(d->slots.size(), count - 1);
    }
}

TEST(SacnPacket, ParseRejects)
{
    struct Case
    {
        const char* what;
        Bytes datagram;
    };
    // Alters one byte of a packet that otherwise parses, so a rejection can have no other cause
    // than that byte.
    auto changed = [](std::size_t at, std::uint8_t v) {
        Bytes b = packet(1);
        b[at] = v;
        return b;
    };
    // A different packet kind with consistent sizes: its length 0x021 is 33, which is 49 bytes
    // less 16. The parser has to refuse it by its root vector 0x08, not by its length.
    Bytes sync{0x00, 0x10, 0x00, 0x00, 'A', 'S',  'C',  '-',  'E',  '1',  '.',
               '1',  '7',  0,    0,    0,   0x70, 0x21, 0x00, 0x00, 0x00, 0x08};
    sync.resize(49, 0);
    // These three change the size of the datagram but keep the length fields written for 638
    // bytes, so the parser must compare them with the size it really got.
    Bytes truncated = packet(1);
    truncated.pop_back();
    Bytes header_only = packet(1);
    header_only.resize(125);
    Bytes padded = packet(1);
    padded.push_back(0);
    // The three length cases are each one less than the right value (0x26e, 0x258, 0x20b), so a
    // near miss has to be refused as well. The count 514 comes from turning 0x0201 into 0x0202.
    const Case cases[] = {
        {"empty", {}},
        {"wrong identifier", changed(4, 'X')},
        {"wrong preamble", changed(1, 0x11)},
        {"synchronization packet", sync},
        {"unknown root vector", changed(21, 0x05)},
        {"unknown framing vector", changed(43, 0x01)},
        {"wrong DMP vector", changed(117, 0x01)},
        {"wrong address type", changed(118, 0xa2)},
        {"wrong address increment", changed(122, 0x02)},
        {"root flags", changed(16, 0x62)},
        {"root length", changed(17, 0x6d)},
        {"framing length", changed(39, 0x57)},
        {"DMP length", changed(116, 0x0a)},
        {"datagram shorter than its lengths", truncated},
        {"datagram longer than its lengths", padded},
        {"property count 0", short_packet(1, 0)},
        {"property count 514", changed(124, 0x02)},
        {"header only", header_only},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parse_sacn_packet(c.datagram)) << c.what;
    }
}

// The receiver's rules as one sequence: each step is a datagram at a time, and whether the data counts.
TEST(SacnReceiver, SourceRules)
{
    const Cid a{1};
    const Cid b{2};
    struct Step
    {
        const char* what;
        int at_ms;
        Bytes datagram;
        bool delivered;
    };
    // One merge object takes all the steps, so each result depends on those before it, and a step
    // put in or taken out can change later ones. Sequence distance is taken modulo 256: after 10,
    // the value 247 is 19 behind and refused, while 246 is 20 behind and taken as a restart.
    // Refused packets must not move the stored sequence: had the preview packet's 11 been stored,
    // 247 would be 20 behind and pass; had 247 been stored, 246 would be 1 behind and fail.
    const Step steps[] = {
        {"first packet of source a", 0, short_packet(5, 11, 0, a, 10), true},
        {"other universe", 1, short_packet(6, 11, 0, a, 11), false},
        {"preview data", 2, short_packet(5, 11, 0, a, 11, 100, kOptionPreview), false},
        {"same sequence again", 3, short_packet(5, 11, 0, a, 10), false},
        {"19 behind", 4, short_packet(5, 11, 0, a, static_cast<std::uint8_t>(10 - 19)), false},
        {"20 behind: a restart", 5, short_packet(5, 11, 0, a, static_cast<std::uint8_t>(10 - 20)), true},
        {"next sequence after the restart", 6, short_packet(5, 11, 0, a, static_cast<std::uint8_t>(10 - 19)),
         true},
        {"source b with higher priority", 10, short_packet(5, 11, 0, b, 1, 150), true},
        {"source a now ranks lower", 20, short_packet(5, 11, 0, a, 250), false},
        {"per-address priority of a passes to the listener", 21, short_packet(5, 11, 0xdd, a, 251), true},
        {"b still wins", 30, short_packet(5, 11, 0, b, 2, 150), true},
        {"b terminates", 40, short_packet(5, 11, 0, b, 3, 150, kOptionStreamTerminated), false},
        {"a is back on top", 50, short_packet(5, 11, 0, a, 252), true},
        {"b returns", 60, short_packet(5, 11, 0, b, 4, 150), true},
        {"a below b", 70, short_packet(5, 11, 0, a, 253), false},
        {"b silent 2.5 s: a counts again", 2600, short_packet(5, 11, 0, a, 254), true},
        {"wrap from 255 to 0 is a step forward", 2610, short_packet(5, 11, 0, a, 255), true},
        {"after 255", 2620, short_packet(5, 11, 0, a, 0), true},
        {"malformed", 2630, Bytes{1, 2, 3}, false},
    };
    SacnSourceMerge merge(5);
    // The times are computed and handed to accept(), so nothing waits. Source b was last heard at
    // 60 ms, so at 2600 ms it has been silent for 2540 ms, past the 2.5 s limit, and source a
    // counts again.
    const auto start = qm::io::Clock::time_point{} + 1h;
    for (const Step& s : steps) {
        EXPECT_EQ(merge.accept(s.datagram, start + std::chrono::milliseconds(s.at_ms)).has_value(),
                  s.delivered)
            << s.what;
    }
}

TEST(SacnControl, ChangeDetection)
{
    struct Case
    {
        const char* what;
        std::uint16_t channel;
        std::vector<Bytes> datagrams;
        std::vector<double> posted;
    };
    const Bytes full = short_packet(1, 513);
    auto slot = [&](std::size_t index, std::uint8_t v) { return with_slot(full, index, v); };
    // A value is posted when it differs from the last one seen, and the very first always differs,
    // even 0. Values too high for a deck are remembered but not posted: in 2, 9, 2 the 9 yields
    // nothing, yet it makes the second 2 a change. A packet too short for the channel leaves the
    // memory alone: 10 values carry slots 0 to 8, so channel 10 still holds 4 and the later 4 is
    // no change.
    const Case cases[] = {
        {"first value counts", 0, {slot(0, 3)}, {3.0}},
        {"2, 9, 2", 0, {slot(0, 2), slot(0, 9), slot(0, 2)}, {2.0, 2.0}},
        {"0 posts once", 0, {slot(0, 0), slot(0, 0), slot(0, 0)}, {0.0}},
        {"high values remembered", 0, {slot(0, 5), slot(0, 200), slot(0, 5)}, {5.0, 5.0}},
        {"last slot", 511, {slot(511, 6)}, {6.0}},
        {"index 512 never matches", 512, {slot(511, 6)}, {}},
        {"too short keeps the last value",
         10,
         {slot(10, 4), short_packet(1, 10), with_slot(short_packet(1, 12), 10, 4)},
         {4.0}},
        {"start code 0xDD ignored", 0, {with_slot(short_packet(1, 513, 0xdd), 0, 2), slot(0, 1)}, {1.0}},
    };
    for (const Case& c : cases) {
        qm::testing::RecordingMediatorSender mediator;
        // A new channel object for each case, so no remembered value leaks into the next one.
        SacnControlChannel control(c.channel);
        for (const auto& datagram : c.datagrams) {
            auto data = parse_sacn_packet(datagram);
            ASSERT_TRUE(data) << c.what;
            control.handle(*data, mediator);
        }
        std::vector<double> posted;
        for (const auto& m : mediator.posted()) {
            // std::get throws if the message is of another kind, so any unexpected message fails
            // the test rather than being passed over.
            const auto& n = std::get<Numeric>(m);
            EXPECT_EQ(n.key, qm::kMediatorKeyLiveDeck) << c.what;
            posted.push_back(n.value);
        }
        EXPECT_EQ(posted, c.posted) << c.what;
    }
}

TEST(SacnControl, ListenInterfaces)
{
    using qm::io::NetInterface;
    auto iface = [](const char* name, const char* address, bool running) {
        NetInterface i;
        i.name = name;
        i.address = make_address_v4(address);
        i.running = running;
        return i;
    };
    // Expected are the running interfaces other than loopback, one address per name in list order:
    // eth0 appears twice and gives its first address, and wlan0 is left out because it is not
    // running.
    const qm::io::FixedInterfaces interfaces({
        iface("lo", "127.0.0.1", true),
        iface("eth0", "192.168.1.5", true),
        iface("eth0", "192.168.1.6", true),
        iface("wlan0", "10.0.0.2", false),
        iface("eth1", "172.16.0.1", true),
        iface("lo", "127.0.0.2", true),
    });
    const auto chosen = sacn_listen_interfaces(interfaces);
    EXPECT_EQ(chosen, (std::vector{make_address_v4("192.168.1.5"), make_address_v4("172.16.0.1")}));
    EXPECT_TRUE(sacn_listen_interfaces(qm::io::FixedInterfaces({iface("lo", "127.0.0.1", true)})).empty());
}

TEST(SacnSender, Cid)
{
    // The generator yields 0x1200, 0x1201 and so on, and the id must come out as 0 to 15: one call
    // per byte, with the low 8 bits kept and the 0x12 above them dropped.
    std::uint32_t next = 0x1200;
    const Cid cid = make_cid([&] { return next++; });
    for (std::size_t i = 0; i < cid.size(); ++i) {
        EXPECT_EQ(cid[i], static_cast<std::uint8_t>(i));
    }
}
