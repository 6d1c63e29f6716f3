// The datagrams the sharing client sends: the worked mode message byte for byte, the shortest forms of
// the payloads' numbers and texts, the title cut, the 27-byte hello, every datagram read back by
// python3-msgpack, and the send on every path with a refused one logged.
#include "sharing/sharing_messages.hpp"

#include "sharing/fake_path_link.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/shell_output.hpp"

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace qm::sharing {
namespace {

namespace fm = web::feed_message;

// Turns hex text into bytes. Spaces may stand anywhere, because they are dropped before the digits
// are paired: "a4 7473" becomes a4, 74, 73.
Datagram hex_bytes(std::string_view hex)
{
    Datagram out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes two lower-case digits for every byte, the high half first, so 0x0f gives "0f" and two hex
// digits always stand for one byte.
std::string hex_of(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Tells whether the bytes of part stand in the datagram in one unbroken run, at any position.
bool contains(const Datagram& datagram, const Datagram& part)
{
    return std::search(datagram.begin(), datagram.end(), part.begin(), part.end()) != datagram.end();
}

// The payload map inside a datagram's envelope: everything after the bin header of "Data".
Datagram payload_of(const Datagram& datagram)
{
    // The key as msgpack writes it: a4 for a text of four bytes, then "Data". With the length byte
    // in the pattern, a longer text that merely holds the word does not match.
    const Datagram data_key = hex_bytes("a4 44 61 74 61");
    auto at = std::search(datagram.begin(), datagram.end(), data_key.begin(), data_key.end());
    EXPECT_NE(at, datagram.end());
    at += static_cast<std::ptrdiff_t>(data_key.size());
    // The header's size depends on its first byte: c4 has one length byte, c5 has two, and the
    // remaining form has four. A 7-byte payload starts with c4 07, so 2 bytes are skipped. The
    // length is not read, because the payload is the last thing in the envelope.
    const std::size_t header = *at == 0xc4 ? 2 : (*at == 0xc5 ? 3 : 5);
    return Datagram(at + static_cast<std::ptrdiff_t>(header), datagram.end());
}

TEST(SharingMessages, ModeMessageIsTheWorkedExample)
{
    // Two leading bytes, then 86 for a map of six entries. Hash is an array of 32 numbers (dc 00
    // 20), not a binary value; its 32 zero bytes are the 64 '0' digits. Data is a binary value of
    // 7 bytes that holds a map of its own.
    const Datagram expected =
        hex_bytes("02 00 86 a4 54 79 70 65 a4 6d 6f 64 65 a4 48 61 73 68 dc 00 20" + std::string(64, '0') +
                  "a5 54 6f 74 61 6c 01 a5 4f 72 64 65 72 00 ac 54 6f 74 61 6c 50 61 63 6b"
                  "65 74 73 01 a4 44 61 74 61 c4 07 81 a4 6d 6f 64 65 01");
    // Guards the expected bytes themselves, so that a slip in the long hex text shows up here and
    // not as a puzzling difference below.
    ASSERT_EQ(expected.size(), 95U);
    // Compared as hex text so that a failure prints both messages in a readable form.
    EXPECT_EQ(hex_of(encode_mode_envelope(1).value()), hex_of(expected));
    // Mode 0 differs in its last byte only.
    auto zero = encode_mode_envelope(0).value();
    EXPECT_EQ(zero.back(), 0x00);
    EXPECT_TRUE(std::equal(zero.begin(), zero.end() - 1, expected.begin()));
}

TEST(SharingMessages, PayloadFormsOfEachLiveMessage)
{
    // One message with its ts23, the byte runs its payload must hold, and the first byte of its
    // datagram: 01 for the live messages, 02 for the mode.
    struct Case
    {
        const char* what;
        web::FeedMessage message;
        std::uint32_t ts23;
        std::vector<std::string> parts; // hex runs the payload holds
        std::uint8_t kind0;
    };
    const std::string title200(200, 'x');
    std::string snowmen;
    // 128 characters of three bytes are 384 bytes, or 0x0180. The title limit counts characters
    // and not bytes, so this title stays whole.
    for (int i = 0; i < 128; ++i) {
        snowmen += "\xE2\x98\x83"; // U+2603, three bytes
    }
    // Numbers take their shortest form: 0 needs one byte, 300 is cd 012c, and 8388607, the largest
    // 23-bit value, is ce 007fffff. The 200-character title becomes d9 80, 128 bytes; the a7 after
    // it is the head of the next key and proves that the text ends there.
    const std::vector<Case> cases{
        {"timecode with ts23 0: one byte; fps float 32",
         fm::LiveTimecode{1, 2, 3, 4, 25.0F},
         0,
         {"86 a4 686f7572 01 a6 6d696e757465 02 a6 7365636f6e64 03 a5 6672616d65 04 a4 74733233 00 a3 667073 "
          "ca "
          "41c80000"},
         0x01},
        {"timecode with the largest ts23: uint 32",
         fm::LiveTimecode{0, 0, 0, 0, 30.0F},
         8388607,
         {"a4 74733233 ce 007fffff"},
         0x01},
        {"empty cue name: fixstr a0; beat true",
         fm::Text{"", 9, 1},
         0,
         {"83 a4 6e616d65 a0 a4 74696d65 09 a4 62656174 c3"},
         0x01},
        {"deck: elapsed and remaining float 64",
         fm::DeckTimecode{2, 0, 1, 2, 3, 25.0F, 1.5, 0.0, "T"},
         300,
         {"8a a4 6465636b 02 a5 7469746c65 a1 54 a7 656c6170736564 cb 3ff8000000000000 a9 72656d61696e696e67 "
          "cb "
          "0000000000000000",
          "a4 74733233 cd 012c"},
         0x01},
        {"deck title of 200 characters: its first 128",
         fm::DeckTimecode{1, 0, 0, 0, 0, 25.0F, 0, 0, title200},
         0,
         {"a5 7469746c65 d9 80 " +
          hex_of(std::span(reinterpret_cast<const std::uint8_t*>(title200.data()), 128)) + "a7"},
         0x01},
        {"128 three-byte characters kept whole: str 16",
         fm::DeckTimecode{1, 0, 0, 0, 0, 25.0F, 0, 0, snowmen},
         0,
         {"a5 7469746c65 da 0180 e29883"},
         0x01},
        {"track",
         fm::LiveTrackTexts{"Song", "Band"},
         0,
         {"82 a5 7469746c65 a4 536f6e67 a6 617274697374 a4 42616e64"},
         0x01},
        {"mode change: the mode message", fm::Mode{1}, 0, {"81 a4 6d6f6465 01"}, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto datagram = build_feed_datagram(c.message, c.ts23);
        ASSERT_TRUE(datagram);
        EXPECT_EQ((*datagram)[0], c.kind0);
        // Only the payload is searched, so bytes of the envelope, such as its type name, cannot
        // make a part match by chance.
        const auto payload = payload_of(*datagram);
        for (const auto& part : c.parts) {
            EXPECT_TRUE(contains(payload, hex_bytes(part))) << part << " in " << hex_of(payload);
        }
    }
    // The chat's datagrams are not the sharing client's.
    EXPECT_FALSE(build_feed_datagram(fm::ChatDatagram{{1, 2}}, 0));
}

TEST(SharingMessages, OnAirAndWaveformsMessages)
{
    test::LogCapture log;
    EXPECT_FALSE(encode_onair_envelope(OnAirLevels{7, 0, std::nullopt})); // no levels yet
    // The session has four different bytes, so their order shows: ce 01020304. The sequence number
    // 5 fits in one byte, and so does the level 0, while 128 and 255 need the prefix cc.
    const auto onair =
        encode_onair_envelope(OnAirLevels{0x01020304, 5, std::vector<std::uint8_t>{0, 128, 255}});
    ASSERT_TRUE(onair);
    EXPECT_EQ((*onair)[0], 0x02);
    EXPECT_EQ((*onair)[1], 0x02);
    EXPECT_TRUE(
        contains(payload_of(*onair),
                 hex_bytes("83 a7 73657373696f6e ce 01020304 a3 736571 05 a6 6c6576656c73 93 00 cc80 ccff")));
    // An announcement without decks is still sent, unlike an onair without levels. Its payload is
    // a map with the one key "decks" and an empty array (90).
    const auto waveforms = encode_waveforms_envelope(feed::WaveformAnnounce{});
    ASSERT_TRUE(waveforms);
    // The second byte tells the messages of kind 02 apart: 00 for the mode, 02 for the onair, 03
    // for the waveforms.
    EXPECT_EQ((*waveforms)[1], 0x03);
    EXPECT_EQ(hex_of(payload_of(*waveforms)), "81a56465636b7390");
    EXPECT_TRUE(log.lines().empty());
}

TEST(SharingMessages, HelloIs27BytesWithRoleOneForAnyNonZeroRole)
{
    // The id bytes run from F0 to FF, all different, so a byte that was moved or lost would show.
    SenderId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    for (const auto& [role, byte] :
         std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 0}, {1, 1}, {2, 1}, {255, 1}}) {
        // The session number is written with its lowest byte first, so 0x0102030405060708 appears
        // as 08 07 down to 01, while the id keeps its order. 2 + 1 + 8 + 16 bytes make the 27.
        const auto hello = build_hello(role, 0x0102030405060708ULL, id);
        EXPECT_EQ(hex_of(hello), "0302" + hex_of(std::array<std::uint8_t, 1>{byte}) + "0807060504030201" +
                                     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
            << int(role);
    }
}

TEST(SharingMessages, EveryDatagramReadsBackInPythonMsgpack)
{
    test::TempDir dir;
    const auto input = dir.path() / "datagrams.txt";
    {
        // The stream lives in a block of its own: its destructor writes out and closes the file
        // before Python opens it.
        std::ofstream out(input);
        // The number before each datagram is how many leading bytes the script must skip to reach
        // the envelope: 1 for feed messages, 2 for the others. 4000000000 does not fit a signed
        // 32-bit number, and 70000 does not fit 16 bits, so wider forms are covered too.
        const std::pair<int, std::optional<Datagram>> all[] = {
            {1, build_feed_datagram(fm::LiveTimecode{10, 20, 30, 12, 29.97F}, 8388607)},
            {1, build_feed_datagram(fm::Text{"Drop", 17, 0}, 0)},
            {1, build_feed_datagram(fm::DeckTimecode{6, 1, 2, 3, 4, 24.0F, 61.25, 3.5, "Ünïcode"}, 42)},
            {1, build_feed_datagram(fm::LiveTrackTexts{"Title", "Artist"}, 0)},
            {2, encode_mode_envelope(1)},
            {2,
             encode_onair_envelope(OnAirLevels{4000000000U, 70000, std::vector<std::uint8_t>{0, 128, 255}})},
            {2, encode_waveforms_envelope(
                    feed::WaveformAnnounce{{{3, std::string(32, 'a'), std::string(16, 'b'), 70000, 150.0}}})},
        };
        for (const auto& [skip, datagram] : all) {
            ASSERT_TRUE(datagram);
            out << skip << ' ' << hex_of(*datagram) << '\n';
        }
    }
    // The envelope and its Data are unpacked one after the other, since Data is a binary value
    // that holds msgpack again. unpackb raises an error on bytes left over, so a wrong skip or
    // length ends the script with a failing status.
    const std::string script = "import sys, json, msgpack\n"
                               "for line in open(sys.argv[1]):\n"
                               "    skip, hexed = line.split()\n"
                               "    raw = bytes.fromhex(hexed)[int(skip):]\n"
                               "    env = msgpack.unpackb(raw, raw=False)\n"
                               "    env['Data'] = msgpack.unpackb(env['Data'], raw=False)\n"
                               "    print(json.dumps(env))\n";
    test::write_text(dir.path() / "read.py", script);
    const auto [out, status] =
        test::shell_output("/usr/bin/python3 -B " + (dir.path() / "read.py").string() + " " + input.string());
    // Must hold before the output is parsed: after a failure it may contain Python's error text
    // instead of JSON, and the message here shows it.
    ASSERT_EQ(status, 0) << out;
    std::vector<nlohmann::json> envelopes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        envelopes.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(envelopes.size(), 7U);
    // In the same order as the datagrams written above, because the loop matches the two by index.
    // A message added there needs its type here.
    const std::vector<std::string> types{"timecode", "cue", "deck", "track", "mode", "onair", "waveforms"};
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        const auto& e = envelopes[i];
        EXPECT_EQ(e["Type"], types[i]);
        // The reader sees the hash as a list of 32 zeros, which agrees with the array form in the
        // worked mode message.
        EXPECT_EQ(e["Hash"], nlohmann::json(std::vector<int>(32, 0)));
        EXPECT_EQ(e["Total"], 1);
        EXPECT_EQ(e["Order"], 0);
        EXPECT_EQ(e["TotalPackets"], 1);
    }
    EXPECT_EQ(envelopes[0]["Data"]["ts23"], 8388607);
    // The frame rate travels as a 32-bit float, which cannot hold 29.97 exactly, so it is compared
    // with a tolerance. 61.25 below is exact in binary and can be compared directly.
    EXPECT_NEAR(envelopes[0]["Data"]["fps"].get<double>(), 29.97, 1e-5);
    // The beat goes in as the number 0 and must be read back as false, not as 0.
    EXPECT_EQ(envelopes[1]["Data"], nlohmann::json::parse(R"({"name":"Drop","time":17,"beat":false})"));
    EXPECT_EQ(envelopes[2]["Data"]["title"], "Ünïcode");
    EXPECT_EQ(envelopes[2]["Data"]["elapsed"], 61.25);
    EXPECT_EQ(envelopes[2]["Data"]["deck"], 6);
    EXPECT_EQ(envelopes[3]["Data"], nlohmann::json::parse(R"({"title":"Title","artist":"Artist"})"));
    EXPECT_EQ(envelopes[4]["Data"], nlohmann::json::parse(R"({"mode":1})"));
    EXPECT_EQ(envelopes[5]["Data"],
              nlohmann::json::parse(R"({"session":4000000000,"seq":70000,"levels":[0,128,255]})"));
    EXPECT_EQ(envelopes[6]["Data"]["decks"][0]["size"], 70000);
    EXPECT_EQ(envelopes[6]["Data"]["decks"][0]["px_per_s"], 150.0);
}

TEST(SharingMessages, SendGoesToEveryPathAndARefusalIsLoggedForThatPathOnly)
{
    boost::asio::io_context io;
    auto first = std::make_shared<test::FakePathLink>(io);
    auto second = std::make_shared<test::FakePathLink>(io);
    auto third = std::make_shared<test::FakePathLink>(io);
    // The failing path stands in the middle, so the test shows both that the path before it was
    // served and that the loop goes on after it.
    second->fail_sends = true;
    // The last value is the path's number. 4, 5 and 6 differ from the positions in the list, so
    // the "path#5" in the log must come from this value and not from an index.
    const PathList paths{{first, std::make_shared<PathClock>(), 4},
                         {second, std::make_shared<PathClock>(), 5},
                         {third, std::make_shared<PathClock>(), 6}};
    test::LogCapture log;
    const Datagram datagram{1, 2, 3};
    send_path_datagram(paths, datagram);
    EXPECT_EQ(first->sent, std::vector<Datagram>{datagram});
    EXPECT_TRUE(second->sent.empty());
    EXPECT_EQ(third->sent, std::vector<Datagram>{datagram});
    // Comparing all the lines shows that the two good paths log nothing. The 3 B in the message
    // are the size of the datagram.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "debug skerrowlane path#5 send_datagram failed (3 B, max=None): connection closed"});
    send_path_datagram(PathList{}, datagram); // no paths: nothing, no message
    EXPECT_EQ(log.lines().size(), 1U);
}

} // namespace
} // namespace qm::sharing
