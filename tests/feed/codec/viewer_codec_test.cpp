// Web viewer and sharing-service records: exact encodings and the readers of the service's replies.
#include "feed/codec/codec_helpers.hpp"
#include "feed/codec/viewer_codec.hpp"

#include <gtest/gtest.h>

namespace qm::feed {
namespace {

// The hour, minute, second and frame entries that every timecode and deck status carries.
Buffer timecode_entries(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint8_t frame)
{
    return Mp().str("hour").u(hour).str("minute").u(minute).str("second").u(second).str("frame").u(frame);
}

TEST(ViewerEncode, CueCountdownGoldenBytes)
{
    const Buffer bytes = ok(encode_sklane_cue({"Drop", 7, true}));
    EXPECT_EQ(bytes.size(), 23u);
    EXPECT_EQ(to_hex(bytes), "83 a4 6e 61 6d 65 a4 44 72 6f 70 a4 74 69 6d 65 07 a4 62 65 61 74 c3");
    EXPECT_EQ(to_hex(ok(encode_sklane_cue({"", 300, false}))),
              to_hex(Mp().raw("83").str("name").str("").str("time").raw("cd 01 2c").str("beat").raw("c2")));
}

TEST(ViewerEncode, EveryRecordInKeyOrder)
{
    struct Case
    {
        const char* label;
        Result<Bytes> bytes;
        Buffer expected;
    };
    const Case cases[] = {
        {"web deck status", encode_web_deck_status({200, "T", 61.0, 0.5, {1, 2, 3, 4}}),
         Mp().raw("88")
             .str("deck")
             .raw("cc c8")
             .str("title")
             .str("T")
             .str("elapsed")
             .f64(61.0)
             .str("remaining")
             .f64(0.5)
             .bytes(timecode_entries(1, 2, 3, 4))},
        {"viewer mode", encode_ws_mode({1}), Mp().raw("81").str("mode").u(1)},
        {"web timecode", encode_web_timecode({23, 59, 58, 29}),
         Mp().raw("84").bytes(timecode_entries(23, 59, 58, 29))},
        {"sharing timecode", encode_sklane_timecode({{1, 2, 3, 4}, 300, 29.97f}),
         Mp().raw("86")
             .bytes(timecode_entries(1, 2, 3, 4))
             .str("ts23")
             .raw("cd 01 2c")
             .str("fps")
             .raw("ca 41 ef c2 8f")},
        {"sharing deck status", encode_sklane_deck_status({3, "Title", 10.0, 20.0, {{0, 1, 2, 3}, 5, 25.0f}}),
         Mp().raw("8a")
             .str("deck")
             .u(3)
             .str("title")
             .str("Title")
             .str("elapsed")
             .raw("cb 40 24 00 00 00 00 00 00")
             .str("remaining")
             .f64(20.0)
             .bytes(timecode_entries(0, 1, 2, 3))
             .str("ts23")
             .u(5)
             .str("fps")
             .raw("ca 41 c8 00 00")},
        {"track", encode_sklane_track({"Song", "Band"}),
         Mp().raw("82").str("title").str("Song").str("artist").str("Band")},
        {"levels", encode_sklane_levels({70000, 9, {0, 255, 128}}),
         Mp().raw("83")
             .str("session")
             .raw("ce 00 01 11 70")
             .str("seq")
             .u(9)
             .str("levels")
             .raw("93 00 cc ff cc 80")},
        {"no levels", encode_sklane_levels({0, 0, {}}),
         Mp().raw("83").str("session").u(0).str("seq").u(0).str("levels").raw("90")},
        {"sixteen levels", encode_sklane_levels({0, 0, std::vector<std::uint8_t>(16, 1)}),
         Mp().raw("83")
             .str("session")
             .u(0)
             .str("seq")
             .u(0)
             .str("levels")
             .raw("dc 00 10")
             .raw("01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01")},
        {"waveform announce", encode_waveform_announce({{{2, "abc", "r1", 4096, 150.0}}}),
         Mp().raw("81")
             .str("decks")
             .raw("91 85")
             .str("deck")
             .u(2)
             .str("md5")
             .str("abc")
             .str("rev")
             .str("r1")
             .str("size")
             .raw("cd 10 00")
             .str("px_per_s")
             .f64(150.0)},
        {"no waveforms", encode_waveform_announce({}), Mp().raw("81").str("decks").raw("90")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.bytes) << c.label;
        EXPECT_EQ(to_hex(*c.bytes), to_hex(c.expected)) << c.label;
    }
}

TEST(ViewerDecode, NodesInEveryForm)
{
    struct Case
    {
        const char* label;
        Buffer bytes;
        SklaneNode node;
    };
    const Case cases[] = {
        {"map with id only", Mp().map(1).str("id").str("n1"), {"n1", "", "", false}},
        {"full map",
         Mp().map(4)
             .str("self")
             .boolean(true)
             .str("az")
             .str("eu")
             .str("ipv4")
             .str("10.0.0.1")
             .str("id")
             .str("n2"),
         {"n2", "10.0.0.1", "eu", true}},
        {"unknown key skipped",
         Mp().map(2).str("rtt").map(1).str("x").arr(1).u(1).u(0).str("n3"),
         {"n3", "", "", false}},
        {"array of two", Mp().arr(2).str("n4").str("192.168.1.2"), {"n4", "192.168.1.2", "", false}},
    };
    for (const auto& c : cases) {
        auto list = decode_sklane_node(Mp().arr(1).bytes(c.bytes));
        ASSERT_TRUE(list) << c.label << ": " << list.error();
        ASSERT_EQ(list->size(), 1u) << c.label;
        EXPECT_EQ(list->front(), c.node) << c.label;
    }

    auto inner =
        decode_sklane_nodes_inner(Mp().map(1).str("nodes").arr(2).arr(1).str("a").map(1).u(0).str("b"));
    ASSERT_TRUE(inner) << inner.error();
    EXPECT_EQ(inner->nodes, (std::vector<SklaneNode>{{"a", "", "", false}, {"b", "", "", false}}));

    auto empty_bin = decode_sklane_node(Mp().bin({}));
    ASSERT_TRUE(empty_bin) << empty_bin.error();
    EXPECT_TRUE(empty_bin->empty());

    auto envelope =
        decode_sklane_server_envelope(Mp().map(2).str("Type").str("nodes").str("Data").bin(hex("80")));
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_EQ(*envelope, (SklaneServerEnvelope{"nodes", {0x80}}));
    auto positional = decode_sklane_server_envelope(Mp().arr(2).str("mode").str("xy"));
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(*positional, (SklaneServerEnvelope{"mode", {'x', 'y'}}));
}

TEST(ViewerDecode, Rejections)
{
    struct Case
    {
        const char* label;
        std::string error;
        const char* text;
    };
    const Case cases[] = {
        {"node without id", decode_sklane_node(Mp().arr(1).map(1).str("az").str("eu")).error(),
         "missing field `id`"},
        {"empty node array", decode_sklane_node(Mp().arr(1).arr(0)).error(),
         "invalid length 0, expected struct SklaneNode with 4 elements"},
        {"node list as bin", decode_sklane_node(Mp().bin(hex("01"))).error(),
         "invalid type: integer `1`, expected struct SklaneNode with 4 elements"},
        {"node given twice", decode_sklane_node(Mp().arr(1).map(2).str("id").str("a").u(0).str("b")).error(),
         "duplicate field `id`"},
        {"envelope as bin", decode_sklane_server_envelope(Mp().bin(hex("01 02"))).error(),
         "invalid type: integer `1`, expected a string"},
        {"envelope as empty bin", decode_sklane_server_envelope(Mp().bin({})).error(),
         "invalid length 0, expected struct SklaneServerEnvelope with 2 elements"},
        {"nodes inner as bin", decode_sklane_nodes_inner(Mp().bin(hex("01"))).error(),
         "invalid type: integer `1`, expected a sequence"},
        {"nodes inner as empty bin", decode_sklane_nodes_inner(Mp().bin({})).error(),
         "invalid length 0, expected struct SklaneNodesInner with 1 element"},
        {"nodes inner cut short",
         decode_sklane_nodes_inner(Mp().map(1).str("nodes").raw("dd ff ff ff ff 91 a1 61")).error(),
         "IO error while reading marker: failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, c.text) << c.label;
    }
}

} // namespace
} // namespace qm::feed
