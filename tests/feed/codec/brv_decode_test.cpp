// Decoding of the BRV feed records: every accepted form, the edge cases peers produce, and the
// rejections with their exact texts.
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/codec_helpers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qm::feed {
namespace {

// One field of a record. A test lists its fields once, in declaration order, and the three helpers
// below write that list in the forms a decoder accepts. The value is copied as it stands, so the
// test alone decides which MessagePack type is on the wire.
struct Field
{
    std::string name;
    Buffer value; // one encoded MessagePack value
};

// Writes the count, then name and value pairs in list order. Duplicate names are not filtered,
// which the duplicate field case relies on.
Buffer map_by_name(const std::vector<Field>& fields)
{
    Mp mp;
    mp.map(static_cast<std::uint32_t>(fields.size()));
    for (const auto& f : fields) {
        mp.str(f.name).bytes(f.value);
    }
    return mp;
}

// Keys are field positions; `fields` is in declaration order.
Buffer map_by_position(const std::vector<Field>& fields)
{
    Mp mp;
    mp.map(static_cast<std::uint32_t>(fields.size()));
    for (std::size_t i = fields.size(); i-- > 0;) { // reversed: order of entries must not matter
        mp.u(i).bytes(fields[i].value);
    }
    return mp;
}

// The names are dropped here, so a value's place in the list is all that tells the decoder which
// field it belongs to.
Buffer as_array(const std::vector<Field>& fields)
{
    Mp mp;
    mp.arr(static_cast<std::uint32_t>(fields.size()));
    for (const auto& f : fields) {
        mp.bytes(f.value);
    }
    return mp;
}

// Turns a chain of Mp calls into a Buffer, so that a value can be written inline in a list of
// fields.
Buffer v(const Mp& mp)
{
    return mp.done();
}

// A key with the same byte in all its places. The cast keeps '\xff' at 255 where char is signed.
TrackKey key_of(char c)
{
    TrackKey key;
    key.fill(static_cast<std::uint8_t>(c));
    return key;
}

// The key as an array of 32 integers, not as a byte string. The marker dc carries a 16-bit count,
// here 0x0020, because the one-byte array marker ends at 15 elements.
Buffer key_array(const TrackKey& key)
{
    Mp mp;
    mp.raw("dc 00 20");
    for (auto b : key) {
        mp.u(b);
    }
    return mp;
}

// Encodes one list of fields in three ways and expects the same record from each. R needs
// operator== but no printer, as the comparison is made inside EXPECT_TRUE. A failed ASSERT_TRUE
// leaves this helper only: the remaining forms are skipped, but the calling test goes on.
template <class R>
void expect_all_forms(const std::vector<Field>& fields, const R& expected,
                      Result<R> (*decode)(std::span<const std::uint8_t>))
{
    const std::pair<const char*, Buffer> forms[] = {
        {"map by name", map_by_name(fields)},
        {"map by position", map_by_position(fields)},
        {"array", as_array(fields)},
    };
    for (const auto& [label, bytes] : forms) {
        auto r = decode(bytes);
        ASSERT_TRUE(r) << label << ": " << r.error();
        EXPECT_TRUE(*r == expected) << label;
    }
}

// The order is that of the record's declaration, and other tests count on it: index 3 is
// NormalizedPosition, 4 is BPM and 9 is Deck. Several values are deliberately not in the field's
// own type, so each form also tests the number conversions.
const std::vector<Field> kTimeFields = {
    {"Position", v(Mp().f64(12.5))}, {"Position2", v(Mp().f64(24.25))},
    {"Pitch", v(Mp().f64(1.02))},    {"NormalizedPosition", v(Mp().f64(0.1))},
    {"BPM", v(Mp().u(128))},                                        // integers are taken for f64
    {"Length", v(Mp().f32(125.5f))}, {"EQLow", v(Mp().f64(0.5))},   // float 64 narrowed for f32
    {"EQMid", v(Mp().f32(0.75f))},   {"EQHigh", v(Mp().raw("ff"))}, // negative fixint
    {"Deck", v(Mp().raw("d0 02"))},                                 // signed form holding a u8 value
    {"Beat", v(Mp().u(3))},
};

// The record that kTimeFields must give. The EQ values are exact in binary, so narrowing 0.5 from
// 64 to 32 bits loses nothing and equality can be tested directly; the single byte ff reads as -1.
BrvTimePacket expected_time()
{
    BrvTimePacket t;
    t.position = 12.5;
    t.position2 = 24.25;
    t.pitch = 1.02;
    t.normalized_position = 0.1;
    t.bpm = 128.0;
    t.length = 125.5;
    t.eq_low = 0.5f;
    t.eq_mid = 0.75f;
    t.eq_high = -1.0f;
    t.deck = 2;
    t.beat = 3;
    return t;
}

TEST(BrvDecode, TimePacketInEveryForm)
{
    expect_all_forms(kTimeFields, expected_time(), decode_brv_time_packet);

    // Bin: each byte an element, surplus bytes ignored.
    auto r = decode_brv_time_packet(Mp().bin(hex("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d")));
    ASSERT_TRUE(r) << r.error();
    // Byte n fills the nth field: Position gets 1, EQHigh as the ninth gets 9, Deck 10 and Beat
    // 11. Bytes 12 and 13 are left over without an error, whereas an array with one element too
    // many is rejected.
    EXPECT_EQ(r->position, 1.0);
    EXPECT_EQ(r->eq_high, 9.0f);
    EXPECT_EQ(r->deck, 10);
    EXPECT_EQ(r->beat, 11);
}

TEST(BrvDecode, ControlPacketInEveryForm)
{
    const std::vector<Field> fields = {
        {"UpfaderA", v(Mp().f64(0.1))},       {"UpfaderB", v(Mp().f64(0.2))},
        {"UpfaderC", v(Mp().f64(0.3))},       {"UpfaderD", v(Mp().u(1))},
        {"UpfaderE", v(Mp().f64(0.5))},       {"UpfaderF", v(Mp().f32(0.25f))},
        {"Crossfader", v(Mp().f64(-0.5))},    {"SeratoActive", v(Mp().u(1))},
        {"AppState", v(Mp().str("running"))},
    };
    BrvControlPacket expected{0.1, 0.2, 0.3, 1.0, 0.5, 0.25, -0.5, 1, "running"};
    expect_all_forms(fields, expected, decode_brv_control_packet);

    // Seven bytes reach as far as Crossfader, so SeratoActive and AppState keep their defaults. An
    // eighth byte sets SeratoActive. A ninth falls to AppState, where a byte counts as an integer
    // and not as text, so the longer input fails where the shorter ones passed.
    auto seven = decode_brv_control_packet(Mp().bin(hex("01 02 03 04 05 06 07")));
    ASSERT_TRUE(seven) << seven.error();
    EXPECT_EQ(seven->crossfader, 7.0);
    EXPECT_EQ(seven->serato_active, 0);
    auto eight = decode_brv_control_packet(Mp().bin(hex("01 02 03 04 05 06 07 08")));
    ASSERT_TRUE(eight) << eight.error();
    EXPECT_EQ(eight->serato_active, 8);
    auto nine = decode_brv_control_packet(Mp().bin(hex("01 02 03 04 05 06 07 08 09")));
    ASSERT_FALSE(nine);
    EXPECT_EQ(nine.error(), "invalid type: integer `9`, expected a string");
}

TEST(BrvDecode, ControlPacketDefaultsAndShortArrays)
{
    // Crossfader is the one field a control packet must have; the other eight fall back to zero or
    // the empty string.
    auto only_crossfader = decode_brv_control_packet(Mp().map(1).str("Crossfader").f64(0.5));
    ASSERT_TRUE(only_crossfader) << only_crossfader.error();
    EXPECT_EQ(*only_crossfader, (BrvControlPacket{0, 0, 0, 0, 0, 0, 0.5, 0, ""}));

    auto empty = decode_brv_control_packet(Mp().map(0));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "missing field `Crossfader`");

    // The number in the text is the place of the missing required field, not the array's length.
    // Elements 0 to 2 are given, UpfaderD to UpfaderF at 3 to 5 take their defaults, and
    // Crossfader at 6 has none, hence "invalid length 6" for an array of three.
    auto three = decode_brv_control_packet(Mp().arr(3).u(1).u(2).u(3));
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error(), "invalid length 6, expected struct BrvControlPacket with 9 elements");

    auto seven = decode_brv_control_packet(Mp().arr(7).u(1).u(2).u(3).u(4).u(5).u(6).f64(0.5));
    ASSERT_TRUE(seven) << seven.error();
    EXPECT_EQ(*seven, (BrvControlPacket{1, 2, 3, 4, 5, 6, 0.5, 0, ""}));
}

TEST(BrvDecode, MetadataPacketInEveryForm)
{
    const std::vector<Field> fields = {
        {"Deck", v(Mp().u(4))},
        {"Title", v(Mp().str("Caf\xc3\xa9 Song"))},
        {"Artist", v(Mp().bin(hex("41 42")))}, // a bin of valid UTF-8 is a string
        {"Album", v(Mp().str(std::string(40, 'a')))},
        {"FilePath", v(Mp().str(""))},
    };
    const BrvMetadataPacket expected{4, "Caf\xc3\xa9 Song", "AB", std::string(40, 'a'), ""};
    expect_all_forms(fields, expected, decode_brv_metadata_packet);

    // The first byte is taken as Deck 1; the second falls to Title and is an integer, not a
    // string. A whole metadata record can therefore not come as a bin, although one of its strings
    // can.
    auto from_bin = decode_brv_metadata_packet(Mp().bin(hex("01 02")));
    ASSERT_FALSE(from_bin);
    EXPECT_EQ(from_bin.error(), "invalid type: integer `2`, expected a string");
}

TEST(BrvDecode, DeckEventPacketValuesForms)
{
    const std::vector<Field> fields = {
        {"Event", v(Mp().str("loop"))},
        {"Deck", v(Mp().u(2))},
        {"Values", v(Mp().arr(3).f64(1.5).u(2).raw("ff"))},
    };
    expect_all_forms(fields, BrvDeckEventPacket{"loop", 2, {1.5, 2.0, -1.0}}, decode_brv_deck_event_packet);

    // Five ways to send Values. Nil, a missing key, an empty array and a record that ends before
    // the field all give an empty list, and a bin gives one number for each byte.
    struct Case
    {
        const char* label;
        Buffer body;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"nil", Mp().map(3).str("Event").str("e").str("Deck").u(1).str("Values").nil(), {}},
        {"absent", Mp().map(2).str("Event").str("e").str("Deck").u(1), {}},
        {"empty array", Mp().arr(3).str("e").u(1).arr(0), {}},
        {"short array", Mp().arr(2).str("e").u(1), {}},
        {"bin", Mp().arr(3).str("e").u(1).bin(hex("01 02 03")), {1.0, 2.0, 3.0}},
    };
    for (const auto& c : cases) {
        auto r = decode_brv_deck_event_packet(c.body);
        ASSERT_TRUE(r) << c.label << ": " << r.error();
        EXPECT_EQ(r->values, c.values) << c.label;
    }
}

TEST(BrvDecode, DataPacketInEveryForm)
{
    const TrackKey key = key_of('f');
    const std::vector<Field> fields = {
        {"Type", v(Mp().str("waveform"))}, {"Hash", key_array(key)},
        {"Total", v(Mp().u(2400))},        {"Order", v(Mp().u(1))},
        {"TotalPackets", v(Mp().u(2))},    {"Data", v(Mp().bin(hex("de ad")))},
    };
    expect_all_forms(fields, BrvDataPacket{"waveform", key, 2400, 1, 2, {0xde, 0xad}},
                     decode_brv_data_packet);

    // Data also as str (any bytes) or an array of small integers; TotalPackets absent is 0; a Hash
    // bin longer than 32 keeps its first 32 bytes.
    Buffer long_hash(40, 'a');
    // Index 35 lies beyond the 32 bytes that are kept. If the wrong end were kept, the z would
    // enter the hash and the comparison with key_of('a') would fail.
    long_hash[35] = 'z';
    auto r = decode_brv_data_packet(Mp().map(5)
                                        .str("Type")
                                        .str("cues")
                                        .str("Hash")
                                        .bin(long_hash)
                                        .str("Total")
                                        .u(3)
                                        .str("Order")
                                        .u(0)
                                        .str("Data")
                                        .raw("a3 ff fe 41"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->hash, key_of('a'));
    EXPECT_EQ(r->total_packets, 0u);
    EXPECT_EQ(r->data, hex("ff fe 41"));

    auto array_data = decode_brv_data_packet(
        Mp().arr(6).str("chat").bytes(key_array(key)).u(1).u(0).u(1).arr(2).u(200).u(7));
    ASSERT_TRUE(array_data) << array_data.error();
    // The integers 200 and 7 become the bytes c8 and 07, so an array gives the same kind of result
    // as a bin.
    EXPECT_EQ(array_data->data, hex("c8 07"));
}

// Two fields named Hash follow different rules. The one in WaveformData takes a str, a bin or an
// array, but exactly 32 bytes. The one in BrvDataPacket refuses a str and takes a bin of 32 or
// more. For an array both want 32 elements, and their texts differ when it is too short.
TEST(BrvDecode, TrackKeyForms)
{
    const std::string key_text(32, 'b');
    struct Case
    {
        const char* label;
        bool key_bytes; // WaveformData.Hash (key bytes) or BrvDataPacket.Hash (key array)
        Buffer hash;
        const char* error; // empty: accepted
    };
    Mp array31;
    array31.arr(31);
    Mp array33;
    array33.raw("dc 00 21");
    // One loop fills both arrays: the first stops at 31 elements and the second goes on to 33,
    // matching the counts already written in their markers.
    for (int i = 0; i < 33; ++i) {
        if (i < 31) {
            array31.u('b');
        }
        array33.u('b');
    }
    // Only the first element is out of range for a byte; the other 31 are good and the count is
    // right, so the value is the one possible reason for the rejection.
    Mp bad_element;
    bad_element.raw("dc 00 20").u(256);
    for (int i = 1; i < 32; ++i) {
        bad_element.u('b');
    }
    const Case cases[] = {
        {"bytes: str 32", true, Mp().str(key_text), ""},
        {"bytes: bin 32", true, Mp().bin(Buffer(32, 'b')), ""},
        {"bytes: array 32", true, key_array(key_of('b')), ""},
        {"bytes: bin 31", true, Mp().bin(Buffer(31, 'b')),
         "invalid length 31, expected a byte array of length 32"},
        {"bytes: bin 33", true, Mp().bin(Buffer(33, 'b')),
         "invalid length 33, expected a byte array of length 32"},
        {"bytes: str 31", true, Mp().str(std::string(31, 'b')),
         "invalid length 31, expected a byte array of length 32"},
        {"bytes: array 31", true, array31, "invalid length 31, expected a byte array of length 32"},
        {"bytes: array 33", true, array33, "array had incorrect length, expected 32"},
        {"bytes: nil", true, Mp().nil(), "invalid type: unit value, expected a byte array of length 32"},
        {"array: array 32", false, key_array(key_of('b')), ""},
        {"array: bin 40", false, Mp().bin(Buffer(40, 'b')), ""},
        {"array: bin 31", false, Mp().bin(Buffer(31, 'b')),
         "invalid length 31, expected an array of length 32"},
        {"array: str 32", false, Mp().str(key_text),
         "invalid type: string \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\", expected an array of length 32"},
        {"array: array 31", false, array31, "invalid length 31, expected an array of length 32"},
        {"array: array 33", false, array33, "array had incorrect length, expected 32"},
        {"array: element 256", false, bad_element, "invalid value: integer `256`, expected u8"},
    };
    // The error stays empty when decoding succeeds, so the comparison at the end of the loop
    // covers accepted and rejected cases alike. An accepted key is also checked for its bytes.
    for (const auto& c : cases) {
        std::string error;
        if (c.key_bytes) {
            auto r = decode_waveform_data(Mp().arr(2).bytes(c.hash).bin(hex("01")));
            if (r) {
                EXPECT_EQ(r->hash, key_of('b')) << c.label;
            } else {
                error = r.error();
            }
        } else {
            auto r = decode_brv_data_packet(Mp().arr(6).str("t").bytes(c.hash).u(1).u(0).u(1).bin({}));
            if (r) {
                EXPECT_EQ(r->hash, key_of('b')) << c.label;
            } else {
                error = r.error();
            }
        }
        EXPECT_EQ(error, c.error) << c.label;
    }

    // Key bytes take a str's bytes whatever they are; a str of the wrong length that is not valid
    // UTF-8 is reported by its UTF-8 fault.
    auto raw_key = decode_waveform_data(Mp().arr(2).raw("d9 20").bytes(Buffer(32, 0xff)).bin({}));
    // d9 20 announces a str of 32 bytes. None of them is valid UTF-8, yet with the right length
    // the key is taken without a text check.
    ASSERT_TRUE(raw_key) << raw_key.error();
    EXPECT_EQ(raw_key->hash, key_of('\xff'));
    // a2 announces a str of two bytes. Both the length and the encoding are wrong, and the
    // encoding is what gets reported.
    auto raw_short = decode_waveform_data(Mp().arr(2).raw("a2 ff ff").bin({}));
    ASSERT_FALSE(raw_short);
    EXPECT_EQ(raw_short.error(),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(BrvDecode, WaveformDataInEveryForm)
{
    // The 300 data bytes are more than an 8-bit length can tell, so this also takes the decoder
    // through a longer bin header.
    const std::vector<Field> fields = {
        {"Hash", v(Mp().bin(Buffer(32, 'c')))},
        {"Data", v(Mp().bin(Buffer(300, 7)))},
        {"Replace", v(Mp().boolean(true))},
    };
    expect_all_forms(fields, WaveformData{key_of('c'), Buffer(300, 7), true}, decode_waveform_data);

    auto no_replace =
        decode_waveform_data(Mp().map(2).str("Hash").str(std::string(32, 'c')).str("Data").bin({}));
    ASSERT_TRUE(no_replace) << no_replace.error();
    // Replace may be absent and then reads as false.
    EXPECT_FALSE(no_replace->replace);
}

TEST(BrvDecode, BeatgridPayloadWithMarkersInEveryForm)
{
    const Buffer marker_map = Mp().map(4)
                                  .str("Bpm")
                                  .f32(128.0f)
                                  .str("Position")
                                  .f64(0.25)
                                  .str("Terminal")
                                  .boolean(false)
                                  .str("BeatsToNext")
                                  .u(64);
    // The second marker is an array while the first is a map, so one list mixes both forms. The
    // integer 120 is taken for the f32 Bpm, and the f32 30.5 for the f64 Position.
    const Buffer marker_array = Mp().arr(4).u(120).f32(30.5f).boolean(true).u(0);
    const std::vector<Field> fields = {
        {"Hash", v(Mp().str(std::string(32, 'd')))},
        {"Total", v(Mp().u(2))},
        {"Markers", v(Mp().arr(2).bytes(marker_map).bytes(marker_array))},
    };
    const BeatgridPayload expected{key_of('d'), 2, {{128.0f, 0.25f, false, 64}, {120.0f, 30.5f, true, 0}}};
    expect_all_forms(fields, expected, decode_beatgrid_payload);

    // An empty bin has no element to convert and passes as an empty list. With one byte in it, as
    // below, that byte would have to be a whole marker, so the integer 5 is refused.
    auto empty_bin = decode_beatgrid_payload(Mp().arr(3).str(std::string(32, 'd')).u(0).bin({}));
    ASSERT_TRUE(empty_bin) << empty_bin.error();
    EXPECT_TRUE(empty_bin->markers.empty());

    auto bin = decode_beatgrid_payload(Mp().arr(3).str(std::string(32, 'd')).u(0).bin(hex("05")));
    ASSERT_FALSE(bin);
    EXPECT_EQ(bin.error(), "invalid type: integer `5`, expected struct BeatgridMarker with 4 elements");

    // Three of the four elements are given. BeatsToNext has no default, so a marker cannot be cut
    // short the way a cue can.
    auto short_marker = decode_beatgrid_payload(
        Mp().arr(3).str(std::string(32, 'd')).u(1).arr(1).arr(3).u(1).u(2).boolean(true));
    ASSERT_FALSE(short_marker);
    EXPECT_EQ(short_marker.error(), "invalid length 3, expected struct BeatgridMarker with 4 elements");
}

TEST(BrvDecode, CuesPayloadInEveryForm)
{
    // Each cue comes in another form. The first is an array with Time alone, so Name and Hotcue
    // take their defaults. The second is a map by name in an order other than the declared one.
    // The third is a map by position, where key 0 is Time and key 1 is Name: 5 becomes 5.0f.
    const std::vector<Field> fields = {
        {"Hash", v(Mp().bin(Buffer(32, 'e')))},
        {"Cues", v(Mp().arr(3)
                       .arr(1)
                       .f64(12.5)
                       .map(3)
                       .str("Hotcue")
                       .boolean(true)
                       .str("Name")
                       .str("Drop")
                       .str("Time")
                       .f32(64.0f)
                       .map(2)
                       .u(0)
                       .u(5)
                       .u(1)
                       .str("Intro"))},
    };
    const BrvCuesPayload expected{key_of('e'),
                                  {{12.5f, "", false}, {64.0f, "Drop", true}, {5.0f, "Intro", false}}};
    expect_all_forms(fields, expected, decode_brv_cues_payload);
}

TEST(BrvDecode, ChatPlaintextInEveryForm)
{
    // These names begin with small letters, unlike those of the other records. Since keys are
    // matched with their case, they have to stay as written here.
    const std::vector<Field> fields = {
        {"sender", v(Mp().str("booth"))},
        {"message", v(Mp().str(std::string(300, 'm')))},
        {"timestamp", v(Mp().u(1'800'000'000))},
    };
    expect_all_forms(fields, ChatPlaintext{"booth", std::string(300, 'm'), 1'800'000'000},
                     decode_chat_plaintext);
}

TEST(BrvDecode, MapKeysByNameOrPositionSkipUnknownKeys)
{
    const Buffer fixed = map_by_name(kTimeFields);
    // Unknown keys of every kind of value, placed before the known ones.
    Mp mp;
    // The six extra entries are the ones added before the loop. The count has to match them, or
    // the decoder would stop early or read past the end.
    mp.map(static_cast<std::uint32_t>(kTimeFields.size() + 6));
    // Position 11 is one past the last field, Beat at 10, and so counts as unknown. Its value
    // nests a map, an array, a nil and an extension: all of it has to be skipped to the exact
    // byte, or the next key would be read from the middle of a value.
    mp.u(11).map(1).str("x").arr(2).nil().raw("d4 01 aa");
    mp.str("Unknown").arr(3).bin(hex("00")).raw("c7 02 05 aa bb").f64(1.0);
    // A decoder that cut the key to eight bits would take 256 for 0, which is Position, and fail
    // on the string.
    mp.raw("cf 00 00 00 00 00 00 01 00").str("big position"); // uint 64 key 256
    mp.bin(hex("58 59")).raw("dd 00 00 00 00");               // bin key "XY"
    // Invalid UTF-8 makes a key unknown and no more, while in a text field the same fault rejects
    // the packet.
    mp.raw("a2 ff fe").u(1);                                  // str key of invalid UTF-8
    // If case were ignored, this entry and the real Deck later on would be reported as a
    // duplicate.
    mp.str("deck").u(99);                                     // names count case
    for (const auto& f : kTimeFields) {
        mp.str(f.name).bytes(f.value);
    }
    auto r = decode_brv_time_packet(mp);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, expected_time());

    // A bin key is matched byte for byte against the names; uint 8 3 names field 3.
    Mp keyed;
    keyed.map(static_cast<std::uint32_t>(kTimeFields.size()));
    for (std::size_t i = 0; i < kTimeFields.size(); ++i) {
        if (i == 3) {
            keyed.raw("cc 03");
        } else if (i == 9) {
            keyed.bin(hex("44 65 63 6b")); // "Deck"
        } else {
            keyed.str(kTimeFields[i].name);
        }
        // Only the way the key is written changes with i; the value follows in the usual order, so
        // the result must equal that of the plain map.
        keyed.bytes(kTimeFields[i].value);
    }
    auto k = decode_brv_time_packet(keyed);
    ASSERT_TRUE(k) << k.error();
    EXPECT_EQ(*k, expected_time());
}

TEST(BrvDecode, BytesAfterTheRecordAreIgnored)
{
    Buffer body = map_by_name(kTimeFields);
    // c1 is the reserved marker and would fail as soon as it was read, so success shows that the
    // decoder stops after the last entry.
    body.push_back(0xc1);
    body.push_back(0x05);
    auto r = decode_brv_time_packet(body);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, expected_time());
}

TEST(BrvDecode, WaveformRequestDeck)
{
    // The answer is the second byte. A message of one byte has none and gives nullopt, and what
    // follows the second byte is ignored.
    EXPECT_EQ(waveform_request_deck(hex("03")), std::nullopt);
    EXPECT_EQ(waveform_request_deck(hex("03 02")), std::optional<std::uint8_t>(2));
    EXPECT_EQ(waveform_request_deck(hex("03 04 ff ff")), std::optional<std::uint8_t>(4));
}

// Time packet as a map by name, with one field's value replaced.
Buffer time_with(const std::string& name, const Buffer& value)
{
    // Works on a copy, so the shared list stays intact. The field keeps its place. A name that
    // matches nothing changes nothing, and the packet returned is then a valid one.
    auto fields = kTimeFields;
    for (auto& f : fields) {
        if (f.name == name) {
            f.value = value;
        }
    }
    return map_by_name(fields);
}

// levels - 1 arrays of one element around an empty one: 3 gives 91 91 90. levels must be at least
// 1, since 0 would turn into a huge size in the cast.
Buffer nested_arrays(int levels)
{
    Buffer out(static_cast<std::size_t>(levels - 1), 0x91);
    out.push_back(0x90);
    return out;
}

// A time packet map whose first entry is an unknown key holding `levels` nested arrays.
Buffer time_with_nested(int levels)
{
    Mp mp;
    // The nested value comes first and the complete set of fields follows, so a packet within the
    // limit still has to decode fully once the value has been skipped.
    mp.map(static_cast<std::uint32_t>(kTimeFields.size() + 1)).str("deep").bytes(nested_arrays(levels));
    for (const auto& f : kTimeFields) {
        mp.str(f.name).bytes(f.value);
    }
    return mp;
}

TEST(BrvDecode, OneRejectionPerErrorFamily)
{
    struct Case
    {
        const char* family;
        std::function<std::string()> decode;
        const char* text;
    };
    // The body is copied into the inner lambda, because the buffers passed in are temporaries that
    // are gone by the time the loop calls it.
    auto time_error = [](const Buffer& body) {
        return [body] { return decode_brv_time_packet(body).error(); };
    };
    const Case cases[] = {
        {"input ends before a marker", time_error({}),
         "IO error while reading marker: failed to fill whole buffer"},
        {"payload runs past the end", time_error(Mp().map(1).str("Position").raw("cb 40 29 00")),
         "IO error while reading data: failed to fill whole buffer"},
        {"reserved marker", time_error(time_with("Pitch", hex("c1"))), "wrong msgpack marker Reserved"},
        {"invalid type", time_error(time_with("Deck", Mp().f64(2.5))),
         "invalid type: floating point `2.5`, expected u8"},
        {"invalid value", time_error(time_with("Deck", Mp().u(256))),
         "invalid value: integer `256`, expected u8"},
        {"invalid length",
         time_error(as_array(std::vector<Field>(kTimeFields.begin(), kTimeFields.end() - 1))),
         "invalid length 10, expected struct BrvTimePacket with 11 elements"},
        {"array too long", time_error([] {
             // A twelfth element after eleven good ones. Surplus elements of an array are an
             // error, unlike surplus bytes of a bin.
             auto fields = kTimeFields;
             fields.push_back({"extra", Mp().u(0)});
             return as_array(fields);
         }()),
         "array had incorrect length, expected 11"},
        {"missing field", time_error([] {
             auto fields = kTimeFields;
             // Index 4 is BPM, the name the expected text gives.
             fields.erase(fields.begin() + 4);
             return map_by_name(fields);
         }()),
         "missing field `BPM`"},
        {"duplicate field", time_error([] {
             auto fields = kTimeFields;
             // The added Deck stands first and is itself valid; the error comes when the original
             // Deck is met later in the map.
             fields.insert(fields.begin(), {"Deck", Mp().u(1)});
             return map_by_name(fields);
         }()),
         "duplicate field `Deck`"},
        {"invalid utf8",
         [] {
             // The str holds 61 ff 62, so the first good byte is index 0 and the fault is reported
             // at index 1.
             return decode_brv_metadata_packet(Mp().arr(5).u(1).raw("a3 61 ff 62").str("").str("").str(""))
                 .error();
         },
         "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
        {"depth limit", time_error(time_with_nested(1023)), "depth limit exceeded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.decode(), c.text) << c.family;
    }
}

TEST(BrvDecode, NestingJustInsideTheDepthBudgetIsSkipped)
{
    // The outer map is the first level: 1022 nested arrays make 1023 levels and are skipped,
    // 1023 make 1024 and fail.
    auto ok = decode_brv_time_packet(time_with_nested(1022));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, expected_time());
    auto deep = decode_brv_time_packet(time_with_nested(1023));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "depth limit exceeded");

    // Records and lists count the same way: payload, cue list and cue make three levels.
    auto cues_with = [](int levels) {
        // The nesting hangs on the unknown key x inside the cue. Time is given as well because a
        // cue needs it, so depth is the only thing that can fail.
        return decode_brv_cues_payload(Mp().arr(2)
                                           .bin(Buffer(32, 'a'))
                                           .arr(1)
                                           .map(2)
                                           .str("Time")
                                           .u(1)
                                           .str("x")
                                           .bytes(nested_arrays(levels)));
    };
    // Three levels and 1020 nested arrays make 1023, the most that is accepted; 1021 make 1024.
    auto inside = cues_with(1020);
    ASSERT_TRUE(inside) << inside.error();
    EXPECT_EQ(inside->cues.size(), 1u);
    auto beyond = cues_with(1021);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), "depth limit exceeded");
}

TEST(BrvDecode, FoundValuesAreNamedInTypeErrors)
{
    struct Case
    {
        Buffer value;
        const char* found;
    };
    // One value for each kind of marker, with the words used for it in the error. Both float
    // widths share one wording and keep a decimal, as in 2.0; a string is quoted with its inner
    // quotes escaped; a bin, an array and a map are named without their contents.
    const Case cases[] = {
        {Mp().u(1), "integer `1`"},
        {Mp().raw("d3 ff ff ff ff ff ff ff fb"), "integer `-5`"},
        {Mp().f64(2.0), "floating point `2.0`"},
        {Mp().f32(0.5f), "floating point `0.5`"},
        {Mp().boolean(true), "boolean `true`"},
        {Mp().str("a\"b"), "string \"a\\\"b\""},
        {Mp().bin(hex("01")), "byte array"},
        {Mp().nil(), "unit value"},
        {Mp().arr(0), "sequence"},
        {Mp().map(0), "map"},
        {Mp().raw("d4 01 00"), "newtype struct"},
    };
    for (const auto& c : cases) {
        // Hotcue (a boolean) takes a bool, so that case goes to Time (f32) instead.
        const bool is_bool = c.value.front() == 0xc3;
        Mp cue;
        if (is_bool) {
            cue.arr(1).bytes(c.value);
        } else {
            // Time and Name are filled with good values so that the value under test lands on
            // Hotcue, the third field.
            cue.arr(3).f64(1).str("x").bytes(c.value);
        }
        auto r = decode_brv_cues_payload(Mp().arr(2).bin(Buffer(32, 'a')).arr(1).bytes(cue));
        ASSERT_FALSE(r) << c.found;
        EXPECT_EQ(r.error(),
                  std::string("invalid type: ") + c.found + ", expected " + (is_bool ? "f32" : "a boolean"));
    }
}

TEST(BrvDecode, FieldTypeRules)
{
    struct Case
    {
        const char* label;
        Buffer body;
        const char* text;
    };
    // The first cases put a wrong value in a field, the middle ones use keys that cannot name a
    // field, and the last ones replace the whole record. A key may be an unsigned integer, a str
    // or a bin: d0 03 is refused as a key for being signed, although Deck accepts that form as a
    // value. Pitch is at position 2, so the name and the number 2 collide.
    const Case cases[] = {
        {"Deck -1", time_with("Deck", Mp().raw("ff")), "invalid value: integer `-1`, expected u8"},
        {"Deck str", time_with("Deck", Mp().str("2")), "invalid type: string \"2\", expected u8"},
        {"Deck bool", time_with("Deck", Mp().boolean(false)), "invalid type: boolean `false`, expected u8"},
        {"BPM str", time_with("BPM", Mp().str("128")), "invalid type: string \"128\", expected f64"},
        {"BPM nil", time_with("BPM", Mp().nil()), "invalid type: unit value, expected f64"},
        {"EQLow bin", time_with("EQLow", Mp().bin({})), "invalid type: byte array, expected f32"},
        {"EQLow invalid UTF-8", time_with("EQLow", Mp().raw("a1 ff")),
         "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"key int 8", Mp().map(1).raw("d0 03").f64(1),
         "invalid type: integer `3`, expected field identifier"},
        {"key -1", Mp().map(1).raw("ff").f64(1), "invalid type: integer `-1`, expected field identifier"},
        {"key nil", Mp().map(1).nil().f64(1), "invalid type: unit value, expected field identifier"},
        {"key bool", Mp().map(1).boolean(true).f64(1),
         "invalid type: boolean `true`, expected field identifier"},
        {"key float", Mp().map(1).f64(1.5).f64(1),
         "invalid type: floating point `1.5`, expected field identifier"},
        {"key array", Mp().map(1).arr(0).f64(1), "invalid type: sequence, expected field identifier"},
        {"key map", Mp().map(1).map(0).f64(1), "invalid type: map, expected field identifier"},
        {"key ext", Mp().map(1).raw("d4 01 00").f64(1),
         "invalid type: newtype struct, expected field identifier"},
        {"duplicate by name and position", Mp().map(2).str("Pitch").f64(1).u(2).f64(1),
         "duplicate field `Pitch`"},
        {"record as integer", Mp().u(5),
         "invalid type: integer `5`, expected struct BrvTimePacket with 11 elements"},
        {"record as str", Mp().str("t"),
         "invalid type: string \"t\", expected struct BrvTimePacket with 11 elements"},
        {"record as nil", Mp().nil(),
         "invalid type: unit value, expected struct BrvTimePacket with 11 elements"},
        {"record as short bin", Mp().bin(hex("01 02 03")),
         "invalid length 3, expected struct BrvTimePacket with 11 elements"},
    };
    for (const auto& c : cases) {
        auto r = decode_brv_time_packet(c.body);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error(), c.text) << c.label;
    }

    // Only Values takes nil; other fields with defaults fail on it.
    auto app_state = decode_brv_control_packet(Mp().map(2).str("Crossfader").u(0).str("AppState").nil());
    ASSERT_FALSE(app_state);
    EXPECT_EQ(app_state.error(), "invalid type: unit value, expected a string");
    auto name = decode_brv_cues_payload(Mp().arr(2).bin(Buffer(32, 'a')).arr(1).arr(2).u(1).nil());
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), "invalid type: unit value, expected a string");
    // Replace wants a real boolean; the integer 1 does not count as true.
    auto replace = decode_waveform_data(Mp().arr(3).bin(Buffer(32, 'a')).bin({}).u(1));
    ASSERT_FALSE(replace);
    EXPECT_EQ(replace.error(), "invalid type: integer `1`, expected a boolean");
    // The byte ff makes this bin invalid as text. It is reported as a byte array of invalid value,
    // not with the UTF-8 wording that a str gets.
    auto bin_title = decode_brv_metadata_packet(Mp().arr(5).u(1).bin(hex("61 ff")).str("").str("").str(""));
    ASSERT_FALSE(bin_title);
    EXPECT_EQ(bin_title.error(), "invalid value: byte array, expected a string");
    auto total = decode_brv_data_packet(Mp().arr(6).str("t").bin(Buffer(32, 0)).raw("ff").u(0).u(0).bin({}));
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error(), "invalid value: integer `-1`, expected u64");
    // 4294967296 is one more than the largest u32. It has to be rejected and not wrapped, or Order
    // would read as 0.
    auto order =
        decode_brv_data_packet(Mp().arr(6).str("t").bin(Buffer(32, 0)).u(1).u(4294967296).u(0).bin({}));
    ASSERT_FALSE(order);
    EXPECT_EQ(order.error(), "invalid value: integer `4294967296`, expected u32");
    // The range check applies to each element of an array given for Data: 300 does not fit a byte,
    // where 200 in the data packet test did.
    auto data = decode_brv_data_packet(Mp().arr(6).str("t").bin(Buffer(32, 0)).u(1).u(0).u(0).arr(1).u(300));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), "invalid value: integer `300`, expected u8");
    auto values = decode_brv_deck_event_packet(Mp().arr(3).str("e").u(1).str("x"));
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error(), "invalid type: string \"x\", expected a sequence");
}

TEST(BrvDecode, ShortDatagramBodies)
{
    // A kind 1 datagram holding only the kind byte has an empty body.
    const Buffer datagram = hex("01");
    // The decoder is given what follows the kind byte, here an empty span, and must report the end
    // of input without reading anything.
    auto empty = decode_brv_time_packet(std::span(datagram).subspan(1));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "IO error while reading marker: failed to fill whole buffer");

    // The marker cb promises eight bytes and two follow. As the marker itself was read, the text
    // speaks of reading data, while the empty body above fails on the marker.
    const Buffer body = Mp().map(1).str("Position").raw("cb 40 29");
    auto mid_float = decode_brv_time_packet(body);
    ASSERT_FALSE(mid_float);
    EXPECT_EQ(mid_float.error(), "IO error while reading data: failed to fill whole buffer");
}

} // namespace
} // namespace qm::feed
