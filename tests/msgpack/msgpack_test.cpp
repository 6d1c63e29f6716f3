// MessagePack reader and writer: forms and their size boundaries, truncation, depth and error texts.
#include "msgpack/reader.hpp"
#include "msgpack/test_bytes.hpp"
#include "msgpack/text.hpp"
#include "msgpack/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qm::msgpack {
namespace {

using test::Buffer;
using test::hex;
using test::to_hex;

// Checks the MessagePack writer, reader and text helpers against tables that pair inputs with
// exact expected bytes, values or messages. Byte input is spelled as hex text and decoded by
// hex(), while writer output goes back through to_hex() so that a mismatch prints readable bytes.
// The two table-driven writer tests also pass their output to a Reader, which ties both halves to
// the same format. Results are asserted to hold a value before they are dereferenced, because a
// failed one carries an error text instead. Each test builds its own buffers, so the tests can run
// in any order.
Buffer prefix(const Buffer& b, std::size_t n)
{
    // The clamp to b.size() makes output shorter than the expected header show up as a mismatch,
    // not as an iterator past the end.
    return Buffer(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

TEST(MsgpackWriter, UintTakesTheShortestUnsignedForm)
{
    struct Case
    {
        std::uint64_t value;
        const char* bytes;
    };
    // Rows come in pairs around each change of form: 127 still fits in the marker byte, while 128
    // needs cc and one more byte. Likewise 255 is cc ff and 256 becomes cd 01 00, high byte first.
    const Case cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "cc 80"},
        {255, "cc ff"},
        {256, "cd 01 00"},
        {65535, "cd ff ff"},
        {65536, "ce 00 01 00 00"},
        {4294967295u, "ce ff ff ff ff"},
        {4294967296u, "cf 00 00 00 01 00 00 00 00"},
        {std::numeric_limits<std::uint64_t>::max(), "cf ff ff ff ff ff ff ff ff"},
    };
    for (const auto& c : cases) {
        Buffer out;
        write_uint(out, c.value);
        // The expected text also goes through hex() and to_hex(), so spacing and letter case in
        // the table cannot cause a mismatch.
        EXPECT_EQ(to_hex(out), to_hex(hex(c.bytes))) << c.value;
        Reader reader(out);
        auto v = reader.next();
        // A failed ASSERT leaves the whole test body, so v is never dereferenced without a value,
        // but the remaining rows do not run either.
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind, Kind::uint);
        EXPECT_EQ(v->uint, c.value);
        EXPECT_EQ(reader.offset(), out.size());
    }
}

TEST(MsgpackWriter, StrBinAndContainerHeadersChangeFormAtTheirBoundaries)
{
    struct Case
    {
        char what; // s str, b bin, a array, m map
        // Payload bytes for s and b, the announced number of entries for a and m.
        std::size_t length;
        const char* header;
    };
    // The families change form at different lengths. A str fits its length in the marker up to 31,
    // bin has no such form and starts at c4 00, and arrays and maps go from the marker form at 15
    // straight to a 16-bit count at 16.
    const Case cases[] = {
        {'s', 0, "a0"},
        {'s', 31, "bf"},
        {'s', 32, "d9 20"},
        {'s', 255, "d9 ff"},
        {'s', 256, "da 01 00"},
        {'s', 65535, "da ff ff"},
        {'s', 65536, "db 00 01 00 00"},
        {'b', 0, "c4 00"},
        {'b', 255, "c4 ff"},
        {'b', 256, "c5 01 00"},
        {'b', 65535, "c5 ff ff"},
        {'b', 65536, "c6 00 01 00 00"},
        {'a', 15, "9f"},
        {'a', 16, "dc 00 10"},
        {'a', 65536, "dd 00 01 00 00"},
        {'m', 15, "8f"},
        {'m', 16, "de 00 10"},
        {'m', 65536, "df 00 01 00 00"},
    };
    for (const auto& c : cases) {
        Buffer out;
        const Buffer payload(c.length, 'x');
        switch (c.what) {
        case 's':
            write_str(out, std::string(c.length, 'x'));
            break;
        case 'b':
            write_bin(out, payload);
            break;
        case 'a':
            write_array_header(out, static_cast<std::uint32_t>(c.length));
            break;
        default:
            write_map_header(out, static_cast<std::uint32_t>(c.length));
            break;
        }
        const Buffer header = hex(c.header);
        SCOPED_TRACE(std::string(1, c.what) + std::to_string(c.length));
        // Only the front is compared, because str and bin output continues with the payload.
        EXPECT_EQ(to_hex(prefix(out, header.size())), to_hex(header));
        Reader reader(out);
        // For arrays and maps the buffer ends right after the header. next() must still succeed
        // there, since it reports the count and leaves the entries to later reads.
        auto v = reader.next();
        ASSERT_TRUE(v);
        if (c.what == 's' || c.what == 'b') {
            // Shows that nothing but header and payload was written: a str of 32 gives 2 + 32 = 34
            // bytes.
            EXPECT_EQ(out.size(), header.size() + c.length);
            EXPECT_EQ(v->kind, c.what == 's' ? Kind::str : Kind::bin);
            EXPECT_EQ(v->bytes.size(), c.length);
        } else {
            EXPECT_EQ(v->kind, c.what == 'a' ? Kind::array : Kind::map);
            EXPECT_EQ(v->count, c.length);
        }
    }
}

TEST(MsgpackWriter, FloatsAndBoolsHaveFixedForms)
{
    // All five values go into one buffer, so the comparison also proves that each call appends.
    // 0.0 keeps the full nine-byte form. 25.0f is 1.5625 x 2^4, which gives exponent 127 + 4 = 131
    // and the bytes 41 c8 00 00.
    Buffer out;
    write_f64(out, 0.0);
    write_f64(out, 1.5);
    write_f32(out, 25.0f);
    write_bool(out, true);
    write_bool(out, false);
    EXPECT_EQ(to_hex(out), "cb 00 00 00 00 00 00 00 00 cb 3f f8 00 00 00 00 00 00 ca 41 c8 00 00 c3 c2");
}

TEST(MsgpackReader, ReadsEveryScalarForm)
{
    struct Case
    {
        const char* bytes;
        Kind kind;
        std::int64_t integer; // uint or sint value
        double real;
    };
    // The kind follows the marker and not the sign of the value: d0 03 holds a positive 3 yet must
    // come back as sint. A negative fixint is the marker byte itself read as signed, so e0 is 224
    // - 256 = -32. In the same way d1 ff 00 is 65280 - 65536 = -256.
    const Case cases[] = {
        {"05", Kind::uint, 5, 0},
        {"cc ff", Kind::uint, 255, 0},
        {"cd 01 2c", Kind::uint, 300, 0},
        {"ce 00 01 00 00", Kind::uint, 65536, 0},
        {"cf 00 00 00 01 00 00 00 00", Kind::uint, 4294967296, 0},
        {"ff", Kind::sint, -1, 0},
        {"e0", Kind::sint, -32, 0},
        {"d0 03", Kind::sint, 3, 0},
        {"d0 80", Kind::sint, -128, 0},
        {"d1 ff 00", Kind::sint, -256, 0},
        {"d2 80 00 00 00", Kind::sint, -2147483648LL, 0},
        {"d3 ff ff ff ff ff ff ff fe", Kind::sint, -2, 0},
        {"ca 40 20 00 00", Kind::f32, 0, 2.5},
        {"cb 40 04 00 00 00 00 00 00", Kind::f64, 0, 2.5},
        {"c0", Kind::nil, 0, 0},
        {"c3", Kind::boolean, 1, 0},
        {"c2", Kind::boolean, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Buffer in = hex(c.bytes);
        Reader reader(in);
        auto v = reader.next();
        // The streamed error() is evaluated only when the assertion fails, which is the only time
        // there is an error to read.
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(v->kind, c.kind);
        EXPECT_EQ(reader.offset(), in.size());
        // Only the member that belongs to the kind is compared. A nil row matches no branch, so
        // its kind and offset are the whole check.
        if (c.kind == Kind::uint) {
            EXPECT_EQ(v->uint, static_cast<std::uint64_t>(c.integer));
        } else if (c.kind == Kind::sint) {
            EXPECT_EQ(v->sint, c.integer);
        } else if (c.kind == Kind::boolean) {
            EXPECT_EQ(v->boolean, c.integer == 1);
        } else if (c.kind == Kind::f32 || c.kind == Kind::f64) {
            // Exact comparison works because 2.5 has an exact binary form in both widths.
            EXPECT_EQ(v->real, c.real);
        }
    }
}

TEST(MsgpackReader, ExtFormsCarryTheirPayload)
{
    // Markers d4 to d8 fix the payload at 1, 2, 4, 8 or 16 bytes after the type byte. With c7, c8
    // and c9 a length of 1, 2 or 4 bytes comes before the type, so c7 02 05 aa bb is length 2,
    // type 5. The last row has a zero length and ends at its type byte.
    const char* forms[] = {"d4 01 aa",
                           "d5 01 aa bb",
                           "d6 01 00 00 00 00",
                           "d7 01 00 00 00 00 00 00 00 00",
                           "d8 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                           "c7 02 05 aa bb",
                           "c8 00 01 05 aa",
                           "c9 00 00 00 00 05"};
    for (const char* form : forms) {
        const Buffer in = hex(form);
        Reader reader(in);
        auto v = reader.next();
        ASSERT_TRUE(v) << form;
        EXPECT_EQ(v->kind, Kind::ext) << form;
        // Unlike the entries of an array, the ext payload must be consumed by next() itself.
        EXPECT_EQ(reader.offset(), in.size()) << form;
    }
}

TEST(MsgpackReader, ShortInputFailsOnTheMarkerOrOnTheData)
{
    const std::string marker = "IO error while reading marker: failed to fill whole buffer";
    const std::string data = "IO error while reading data: failed to fill whole buffer";
    struct Case
    {
        const char* bytes;
        const std::string& text;
    };
    // Only input with no byte left for a marker gives the marker text. Once a marker has been
    // read, a missing length and a missing payload both give the data text. The last row announces
    // 4294967295 bytes with one present and must end in the same plain error.
    const Case cases[] = {
        {"", marker},
        {"cb 40 04 00", data},       // float 64 cut short
        {"ca 40", data},             // float 32 cut short
        {"cd 01", data},             // uint 16 cut short
        {"d9", data},                // str 8 without its length
        {"a3 61 62", data},          // fixstr payload cut short
        {"c5 00 10 01", data},       // bin 16 payload cut short
        {"dc 00", data},             // array 16 length cut short
        {"d6 01 00", data},          // fixext 4 payload cut short
        {"db ff ff ff ff 00", data}, // forged str 32 length
    };
    for (const auto& c : cases) {
        const Buffer in = hex(c.bytes);
        Reader reader(in);
        auto v = reader.next();
        ASSERT_FALSE(v) << c.bytes;
        EXPECT_EQ(v.error(), c.text) << c.bytes;
    }
}

TEST(MsgpackReader, ReservedMarkerIsRejected)
{
    // c1 is the one marker value that MessagePack leaves unassigned.
    const Buffer in = hex("c1");
    Reader reader(in);
    auto v = reader.next();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "wrong msgpack marker Reserved");
}

// Builds levels - 1 arrays of one element (0x91) around an empty array (0x90), so 3 gives 91 91
// 90. levels must be at least 1, because a negative difference would turn into a huge size in the
// cast.
Buffer nested_arrays(int levels)
{
    Buffer out(static_cast<std::size_t>(levels - 1), 0x91);
    out.push_back(0x90);
    return out;
}

TEST(MsgpackReader, SkipSpendsOneDepthLevelPerContainer)
{
    {
        // next() consumes the outermost header and skip() the 1022 arrays inside it. Each level is
        // one byte, so the offset ends at 1023.
        const Buffer in = nested_arrays(1023);
        Reader reader(in);
        auto v = reader.next();
        ASSERT_TRUE(v);
        auto s = reader.skip(*v);
        EXPECT_TRUE(s) << s.error();
        EXPECT_EQ(reader.offset(), in.size());
    }
    {
        // This input is just as well formed as the one above, so the single extra level is the
        // only reason for skip() to fail.
        const Buffer in = nested_arrays(1024);
        Reader reader(in);
        auto v = reader.next();
        ASSERT_TRUE(v);
        auto s = reader.skip(*v);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), "depth limit exceeded");
    }
}

TEST(MsgpackReader, ForgedArrayCountFailsAtTheEndOfInput)
{
    // The header is complete, so next() accepts a count of 4294967295. skip() then reads the five
    // small integers and finds the input ended where the sixth marker should be, hence the marker
    // text and not the data text.
    const Buffer in = hex("dd ff ff ff ff 01 02 03 04 05");
    Reader reader(in);
    auto v = reader.next();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->count, 0xffffffffu);
    auto s = reader.skip(*v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "IO error while reading marker: failed to fill whole buffer");
}

TEST(MsgpackText, FloatsAreQuotedWithADecimalPoint)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Whole numbers gain ".0", negative zero keeps its sign, and large and small values are
    // written out without an exponent. Widening 0.1f exposes the float's rounding, so the digits
    // of the double are expected, not "0.1". NaN and the infinities take no point.
    const Case cases[] = {
        {2.0, "2.0"},
        {2.5, "2.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e20, "100000000000000000000.0"},
        {1e-7, "0.0000001"},
        {123.456, "123.456"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text_with_point(c.value), c.text);
    }
}

TEST(MsgpackText, Utf8FaultsNameTheSequenceAndIndex)
{
    struct Case
    {
        const char* bytes;
        const char* text; // empty: valid
    };
    // An invalid sequence counts the bytes that were acceptable before the break: in e2 82 41 the
    // 41 is no continuation byte, which leaves 2. Overlong c0 80 and the surrogate ed a0 80 count
    // 1. A sequence is incomplete when the input ends while its bytes are still acceptable. The
    // index is where the sequence starts, so 61 e2 82 reports 1.
    const Case cases[] = {
        {"61 62 63", ""},
        {"c3 a9 e2 82 ac f0 9f 8e b5", ""},
        {"61 62 ff", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"61 80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"c0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"e2 28 a1", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ed a0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"e2 82 41", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"f0 90 80 41", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"61 e2 82", "incomplete utf-8 byte sequence from index 1"},
        {"f0 90", "incomplete utf-8 byte sequence from index 0"},
        {"c3", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) {
        const Buffer in = hex(c.bytes);
        auto fault = find_utf8_fault(in);
        if (std::string(c.text).empty()) {
            EXPECT_FALSE(fault) << c.bytes;
        } else {
            ASSERT_TRUE(fault) << c.bytes;
            EXPECT_EQ(utf8_fault_text(*fault), c.text) << c.bytes;
        }
    }
}

TEST(MsgpackText, StringsAreQuotedWithEscapes)
{
    EXPECT_EQ(quoted_text("abc"), "\"abc\"");
    // Double quotes and backslashes are escaped, a single quote is left alone.
    EXPECT_EQ(quoted_text("a\"b\\c'd"), "\"a\\\"b\\\\c'd\"");
    // The explicit length of 6 is needed because the text contains a zero byte, at which a plain C
    // string would end after three characters.
    EXPECT_EQ(quoted_text(std::string("\n\t\r\0\x01\x7f", 6)), "\"\\n\\t\\r\\0\\u{1}\\u{7f}\"");
    // Valid text outside ASCII passes through as its own UTF-8 bytes, unlike the control
    // characters above.
    EXPECT_EQ(quoted_text("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

} // namespace
} // namespace qm::msgpack
