// Tests of the OSC codec: encoder and decoder tables, bundles, nested bundles, malformed datagrams,
// and bytes checked against liblo's oscsend.
#include "net/osc/osc_codec.hpp"

#include "net/osc/osc_bytes.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <string>

using qm::OscBundle;
using qm::OscMessage;
using qm::OscPacket;
using qm::osc::decode_osc_packet;
using qm::osc::encode_osc_packet;
using namespace qm::test;

namespace {

// Checks the OSC encoder and decoder against bytes built by hand, against each other and against
// an independent program. The tests are tables: a loop runs each case through encode_osc_packet or
// decode_osc_packet and compares the outcome with the bytes, packet or error text beside it.
// Packets come from message and bundle, and expected bytes from padded, be32, be64, cat and
// bundle_of, which do not use the codec. That matters because a round trip alone would not notice
// a mistake that both directions share.
OscPacket message(std::string address, std::vector<qm::OscArgument> arguments = {})
{
    return OscPacket{OscMessage{std::move(address), std::move(arguments)}};
}

// The default time tag of 1 is the one bundle_of writes, so both describe the same bundle unless a
// case sets its own tag.
OscPacket bundle(std::vector<OscPacket> elements, std::uint64_t time_tag = 1)
{
    return OscPacket{OscBundle{time_tag, std::move(elements)}};
}

Bytes encoded(const OscPacket& packet)
{
    auto bytes = encode_osc_packet(packet);
    // The error text is read only when the expectation fails, which is the only time the result
    // holds one.
    EXPECT_TRUE(bytes) << bytes.error();
    // After a recorded failure the caller gets empty bytes, so the remaining cases still run and
    // no missing value is read.
    return bytes ? *bytes : Bytes{};
}

} // namespace

// Each argument type, the string padding boundaries, and the program's own messages, byte for byte.
TEST(OscCodec, EncodesEachTypeByteForByte)
{
    struct Case
    {
        const char* name;
        OscPacket packet;
        Bytes expected;
    };
    // The C++ type of a literal picks the type tag: 1.5F becomes f with four bytes and 1.5 becomes
    // d with eight. Strings get at least one NUL and fill up to a multiple of four, so "abc" takes
    // 4 bytes, "abcd" takes 8 and an empty string takes 4. A message without arguments still
    // carries a tag string holding just the comma.
    const Case cases[] = {
        {"int32", message("/deck/select", {std::int32_t{3}}),
         cat({padded("/deck/select"), padded(",i"), be32(3)})},
        {"negative int32", message("/a", {std::int32_t{-2}}),
         cat({padded("/a"), padded(",i"), be32(0xfffffffe)})},
        {"float32", message("/a", {1.5F}), cat({padded("/a"), padded(",f"), be32(0x3fc00000)})},
        {"float64", message("/a", {1.5}), cat({padded("/a"), padded(",d"), be64(0x3ff8000000000000)})},
        {"string of 3", message("/a", {std::string("abc")}),
         cat({padded("/a"), padded(",s"), padded("abc")})},
        {"string of 4 takes 8", message("/a", {std::string("abcd")}),
         cat({padded("/a"), padded(",s"), Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}})},
        {"empty string", message("/a", {std::string()}),
         cat({padded("/a"), padded(",s"), Bytes{0, 0, 0, 0}})},
        {"no arguments", message("/x"), cat({padded("/x"), Bytes{',', 0, 0, 0}})},
        {"beat", message("/quillmarsh/beat", {17.0F, 128.0F}),
         cat({padded("/quillmarsh/beat"), padded(",ff"), be32(0x41880000), be32(0x43000000)})},
        {"control", message("/quillmarsh/control", {1.0F, 0.5F, 0.0F, 0.25F, 0.5F, 0.0F, 1.0F}),
         cat({padded("/quillmarsh/control"), padded(",fffffff"), be32(0x3f800000), be32(0x3f000000), be32(0),
              be32(0x3e800000), be32(0x3f000000), be32(0), be32(0x3f800000)})},
        {"meta",
         message("/quillmarsh/meta/5", {std::string("Title"), std::string("Artist"), std::string("")}),
         cat({padded("/quillmarsh/meta/5"), padded(",sss"), padded("Title"), padded("Artist"), padded("")})},
        {"bundle", bundle({message("/a", {std::int32_t{1}}), message("/b")}),
         bundle_of({cat({padded("/a"), padded(",i"), be32(1)}), cat({padded("/b"), padded(",")})})},
        {"bundle time tag", bundle({}, 0x0102030405060708),
         cat({padded("#bundle"), be64(0x0102030405060708)})},
        {"nested bundle", bundle({bundle({message("/n")})}),
         bundle_of({bundle_of({cat({padded("/n"), padded(",")})})})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.packet), c.expected) << c.name;
    }
}

// What the wire cannot carry is refused rather than cut short.
TEST(OscCodec, EncoderRefusesNulBytes)
{
    // The lengths are given explicitly because a string built from a plain literal would end at
    // the first NUL. In the bundle only the second element is bad, yet the whole packet is
    // refused.
    const OscPacket cases[] = {
        message(std::string("/a\0b", 4)),
        message("/a", {std::string("x\0y", 3)}),
        bundle({message("/ok"), message("/a", {std::string("\0", 1)})}),
    };
    for (const auto& packet : cases) {
        const auto bytes = encode_osc_packet(packet);
        // This has to stop the test on success, since an error may be read only from a failed
        // result.
        ASSERT_FALSE(bytes);
        EXPECT_NE(bytes.error().find("contains a NUL byte"), std::string::npos) << bytes.error();
    }
}

// Everything the encoder writes decodes to the same packet, except nested bundles, which the
// decoder drops with everything in them.
TEST(OscCodec, DecodesWhatItEncodes)
{
    struct Case
    {
        OscPacket sent;
        OscPacket received;
    };
    const auto select = message("/deck/select", {std::int32_t{1}});
    // Mixes a float, a double, a string and a negative integer, so a value that came back as
    // another type would not compare equal.
    const auto live = message("/live", {1.0F, 2.5, std::string("x"), std::int32_t{-7}});
    // The tag 99 shows that the time tag is carried over rather than replaced by a default. In the
    // last two cases the nested bundle disappears while elements before and after it stay, and an
    // outer bundle left without elements is still a bundle.
    const Case cases[] = {
        {select, select},
        {live, live},
        {message("/x"), message("/x")},
        {bundle({select, live}, 99), bundle({select, live}, 99)},
        {bundle({select, bundle({live}), live}), bundle({select, live})},
        {bundle({bundle({select})}), bundle({})},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_osc_packet(encoded(c.sent));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.received);
    }
}

// Arguments of types the program never uses are read past, and the message keeps only those
// before the first of them, so every kept argument stays at its position.
TEST(OscCodec, DecoderKeepsArgumentsUpToTheFirstOtherType)
{
    struct Case
    {
        const char* name;
        Bytes datagram;
        std::vector<qm::OscArgument> arguments;
    };
    const Bytes head = padded("/live");
    const Case cases[] = {
        {"true first", cat({head, padded(",Ti"), be32(1)}), {}},
        {"false first", cat({head, padded(",F")}), {}},
        {"int64 first", cat({head, padded(",hi"), be64(1), be32(1)}), {}},
        {"int then true", cat({head, padded(",iT"), be32(1)}), {std::int32_t{1}}},
        {"symbol reads as string", cat({head, padded(",S"), padded("sym")}), {std::string("sym")}},
        {"blob after float", cat({head, padded(",fb"), be32(0x3f800000), be32(5), padded("abcd")}), {1.0F}},
        {"time tag, char, colour, midi, nil, impulse, array",
         cat({head, padded(",tcrmNI[i]"), be64(1), be32(65), be32(0), be32(0), be32(2)}),
         {}},
        {"no type tag string", head, {}},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_osc_packet(c.datagram);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(*decoded, message("/live", c.arguments)) << c.name;
    }
}

TEST(OscCodec, DecoderRejectsMalformedDatagrams)
{
    struct Case
    {
        const char* name;
        Bytes datagram;
        const char* error;
    };
    // A valid message of 12 bytes, so in the cases that use it the fault lies in what is put
    // around it.
    const Bytes msg = cat({padded("/a"), padded(",i"), be32(1)});
    // Apart from the length case, the datagrams that are cut short still have a length divisible
    // by four, so they get past that check and fail at the one named. The short bundle has 12
    // bytes where the header needs 16, the blob announces 64 bytes with 4 present, and the element
    // sizes 0, 64 and 6 are empty, too long for the data and not a multiple of four.
    const Case cases[] = {
        {"empty", {}, "empty datagram"},
        {"not a multiple of 4", Bytes{'/', 'a', 0, 0, ','}, "not a multiple of 4"},
        {"no leading slash", cat({padded("abc"), padded(",")}), "does not start with '/'"},
        {"empty address", cat({padded(""), padded(",")}), "does not start with '/'"},
        {"unterminated address", Bytes{'/', 'a', 'b', 'c'}, "not terminated"},
        {"type tags without comma", cat({padded("/a"), padded("i"), be32(1)}), "does not start with ','"},
        {"unknown type tag", cat({padded("/a"), padded(",x")}), "unknown type tag 'x'"},
        {"int cut short", cat({padded("/a"), padded(",ii"), be32(1)}), "runs past the end"},
        {"double cut short", cat({padded("/a"), padded(",d"), be32(1)}), "runs past the end"},
        {"string cut short", cat({padded("/a"), padded(",s"), Bytes{'a', 'b', 'c', 'd'}}), "not terminated"},
        {"blob cut short", cat({padded("/a"), padded(",b"), be32(64), be32(0)}), "runs past the end"},
        {"bytes left over", cat({msg, be32(7)}), "left over"},
        {"bundle header cut short", cat({padded("#bundle"), be32(0)}), "shorter than its header"},
        {"element size zero", cat({padded("#bundle"), be64(1), be32(0)}), "bad size"},
        {"element size past the end", cat({padded("#bundle"), be64(1), be32(64), msg}), "bad size"},
        {"element size misaligned", cat({padded("#bundle"), be64(1), be32(6), msg}), "bad size"},
        {"element neither message nor bundle", bundle_of({cat({padded("#bun"), be64(0)})}),
         "neither a message nor a bundle"},
        {"bad message inside a bundle", bundle_of({msg, cat({padded("/b"), padded(",q")})}),
         "unknown type tag 'q'"},
        {"random bytes", Bytes{0x9c, 0x41, 0x07, 0xee, 0x13, 0x00, 0x5a, 0xff}, "does not start with '/'"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_osc_packet(c.datagram);
        ASSERT_FALSE(decoded) << c.name;
        // Matching part of the error text makes sure the datagram was refused for the intended
        // reason and not by an earlier check.
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.name << ": " << decoded.error();
    }
}

// liblo's oscsend writes the same bytes as our encoder, and our decoder reads what it writes,
// including the types it offers that the program does not use.
TEST(OscCodec, AgreesWithOscsend)
{
    struct Case
    {
        std::vector<std::string> oscsend_args;
        OscPacket ours;    // encodes to oscsend's bytes; none when ours cannot express it
        OscPacket decoded; // what we read from oscsend's bytes
        bool ours_encodes;
    };
    // The last two cases use the tags T and h, which our packets have no argument type for, so
    // only decoding is checked. The first keeps no argument because T comes first; the second
    // keeps the 2 in front of the h.
    const Case cases[] = {
        {{"/deck/select", "i", "3"},
         message("/deck/select", {std::int32_t{3}}),
         message("/deck/select", {std::int32_t{3}}),
         true},
        {{"/quillmarsh/beat", "ff", "17", "128"},
         message("/quillmarsh/beat", {17.0F, 128.0F}),
         message("/quillmarsh/beat", {17.0F, 128.0F}),
         true},
        {{"/quillmarsh/meta/2", "sss", "Title", "Artist", "Album"},
         message("/quillmarsh/meta/2", {std::string("Title"), std::string("Artist"), std::string("Album")}),
         message("/quillmarsh/meta/2", {std::string("Title"), std::string("Artist"), std::string("Album")}),
         true},
        {{"/a", "d", "0.1"}, message("/a", {0.1}), message("/a", {0.1}), true},
        {{"/live"}, message("/live"), message("/live"), true},
        {{"/live", "Ti", "1"}, {}, message("/live"), false},
        {{"/live", "ih", "2", "5"}, {}, message("/live", {std::int32_t{2}}), false},
    };
    for (const auto& c : cases) {
        // With "-" as its target, oscsend writes the datagram to standard output, where it is
        // collected without a socket.
        std::vector<std::string> argv{"oscsend", "-"};
        argv.insert(argv.end(), c.oscsend_args.begin(), c.oscsend_args.end());
        const auto run = run_to_end(argv);
        // A program that cannot be started skips the test, while one that starts and exits with an
        // error fails it.
        if (!run) {
            GTEST_SKIP() << "oscsend cannot run here";
        }
        ASSERT_EQ(run->exit_code, 0) << c.oscsend_args[0];
        const Bytes theirs(run->output.begin(), run->output.end());
        // In cases marked false the packet is only a default value and must not be compared.
        if (c.ours_encodes) {
            EXPECT_EQ(encoded(c.ours), theirs) << c.oscsend_args[0];
        }
        const auto decoded = decode_osc_packet(theirs);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.decoded) << c.oscsend_args[0];
    }
}
