// Encoding of the outgoing feed packets: golden bytes, form boundaries and round trips.
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "feed/codec/codec_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qm::feed {
namespace {

std::size_t find(const Buffer& haystack, const Buffer& needle)
{
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

TEST(BrvEncode, GoldenLeaderAndCommandPackets)
{
    const Buffer leader = ok(encode_leader_packet({2, 1.5, "abc"}));
    EXPECT_EQ(leader.size(), 41u);
    EXPECT_EQ(to_hex(leader),
              to_hex(hex("83 a8 4c 69 76 65 44 65 63 6b 02 a8 50 6f 73 69 74 69 6f 6e cb 3f f8 00 00 "
                         "00 00 00 00 a7 50 72 6f 6a 65 63 74 a3 61 62 63")));
    EXPECT_EQ(to_hex(ok(encode_command_packet({"abc", 1, 2}))), "93 a3 61 62 63 01 02");

    // Position 0.0 is still a full float 64; 200 needs uint 8.
    const Buffer zero = ok(encode_leader_packet({200, 0.0, ""}));
    EXPECT_NE(find(zero, Mp().str("LiveDeck").raw("cc c8")), std::string::npos);
    EXPECT_NE(find(zero, Mp().str("Position").raw("cb 00 00 00 00 00 00 00 00")), std::string::npos);
    EXPECT_EQ(to_hex(ok(encode_command_packet({"play", 200, 3}))), "93 a4 70 6c 61 79 cc c8 03");
}

TEST(BrvEncode, DataPacketLayoutOfAFullWaveformChunk)
{
    TrackKey key;
    key.fill('a');
    const BrvDataPacket packet{"waveform", key, 1200, 0, 1, Bytes(1200, 0x55)};
    const Buffer bytes = ok(encode_brv_data_packet(packet));

    Mp expected;
    expected.raw("86").str("Type").str("waveform").str("Hash").raw("dc 00 20");
    for (int i = 0; i < 32; ++i) {
        expected.u('a');
    }
    expected.str("Total").raw("cd 04 b0").str("Order").raw("00").str("TotalPackets").raw("01");
    expected.str("Data").raw("c5 04 b0").bytes(Buffer(1200, 0x55));
    EXPECT_EQ(to_hex(bytes), to_hex(expected));

    auto back = decode_brv_data_packet(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, packet);
}

TEST(BrvEncode, DataPacketHashSpendsOneOrTwoBytesPerKeyByte)
{
    const std::size_t base = ok(encode_brv_data_packet({"t", TrackKey{}, 0, 0, 0, {}})).size();
    TrackKey low;
    low.fill(0x7f);
    TrackKey high;
    high.fill(0x80);
    // The all-zero key costs 35 bytes too; the difference isolates the Hash value.
    EXPECT_EQ(ok(encode_brv_data_packet({"t", low, 0, 0, 0, {}})).size(), base);
    EXPECT_EQ(ok(encode_brv_data_packet({"t", high, 0, 0, 0, {}})).size(), base + 32);
    const Buffer high_bytes = ok(encode_brv_data_packet({"t", high, 0, 0, 0, {}}));
    const std::size_t at = find(high_bytes, hex("a4 48 61 73 68")); // "Hash"
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = find(high_bytes, Mp().str("Total"));
    EXPECT_EQ(end - (at + 5), 67u);
}

TEST(BrvEncode, StrAndBinHeadersAtTheirBoundaries)
{
    struct Case
    {
        std::size_t type_length;
        std::size_t data_length;
        const char* type_header;
        const char* data_header;
    };
    const Case cases[] = {
        {31, 255, "bf", "c4 ff"},
        {32, 256, "d9 20", "c5 01 00"},
        {255, 65535, "d9 ff", "c5 ff ff"},
        {256, 65536, "da 01 00", "c6 00 01 00 00"},
        {65536, 0, "db 00 01 00 00", "c4 00"},
    };
    for (const auto& c : cases) {
        const BrvDataPacket packet{std::string(c.type_length, 't'), TrackKey{}, 1, 0, 1,
                                   Bytes(c.data_length, 9)};
        const Buffer bytes = ok(encode_brv_data_packet(packet));
        Buffer type_prefix = Mp().raw("86").str("Type").raw(c.type_header);
        EXPECT_EQ(to_hex(Buffer(bytes.begin(), bytes.begin() + static_cast<long>(type_prefix.size()))),
                  to_hex(type_prefix))
            << c.type_length;
        const Buffer data_key = Mp().str("Data").raw(c.data_header);
        EXPECT_EQ(find(bytes, data_key), bytes.size() - c.data_length - data_key.size()) << c.data_length;
        auto back = decode_brv_data_packet(bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, packet);
    }
}

TEST(BrvEncode, WaveformDataLayoutAndRoundTrip)
{
    TrackKey key;
    key.fill('9');
    const WaveformData waveform{key, Bytes{1, 2, 3}, false};
    const Buffer bytes = ok(encode_waveform_data(waveform));
    const Buffer expected = Mp().raw("83")
                                .str("Hash")
                                .raw("c4 20")
                                .bytes(Buffer(32, '9'))
                                .str("Data")
                                .raw("c4 03 01 02 03")
                                .str("Replace")
                                .raw("c2");
    EXPECT_EQ(to_hex(bytes), to_hex(expected));
    auto back = decode_waveform_data(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, waveform);

    const WaveformData replace{key, Bytes(70000, 4), true};
    auto big = decode_waveform_data(ok(encode_waveform_data(replace)));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(*big, replace);
}

TEST(BrvEncode, ChatPlaintextLayoutAndRoundTrip)
{
    const ChatPlaintext chat{"booth", "Drop in 30", 1'800'000'000};
    const Buffer bytes = ok(encode_chat_plaintext(chat));
    EXPECT_EQ(to_hex(bytes), to_hex(Mp().raw("83")
                                        .str("sender")
                                        .str("booth")
                                        .str("message")
                                        .str("Drop in 30")
                                        .str("timestamp")
                                        .raw("ce 6b 49 d2 00")));
    auto back = decode_chat_plaintext(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, chat);

    const ChatPlaintext wide{std::string(300, 's'), "", 5'000'000'000};
    auto wide_back = decode_chat_plaintext(ok(encode_chat_plaintext(wide)));
    ASSERT_TRUE(wide_back) << wide_back.error();
    EXPECT_EQ(*wide_back, wide);
}

TEST(BrvEncode, FieldWriters)
{
    Bytes out;
    write_u8_entry(out, "hour", 7);
    write_u8_entry(out, "deck", 200);
    write_u32_entry(out, "ts23", 300);
    write_u32_entry(out, "ts23", 70000);
    write_fps_entry(out, 29.97f);
    write_data_entry(out, Bytes{0xaa});
    EXPECT_EQ(to_hex(out), to_hex(Mp().str("hour")
                                      .raw("07")
                                      .str("deck")
                                      .raw("cc c8")
                                      .str("ts23")
                                      .raw("cd 01 2c")
                                      .str("ts23")
                                      .raw("ce 00 01 11 70")
                                      .str("fps")
                                      .f32(29.97f)
                                      .str("Data")
                                      .raw("c4 01 aa")));
}

} // namespace
} // namespace qm::feed
