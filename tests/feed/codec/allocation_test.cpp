// Heap use of the codecs: a time packet decodes without allocating, a forged count cannot make a
// decoder reserve a large buffer, and an encoder that runs out of memory says so.
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "feed/codec/codec_helpers.hpp"
#include "feed/codec/viewer_codec.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/counting_allocator.hpp"

namespace qm::feed {
namespace {

using test::measure_allocations;
using Usage = test::AllocationUsage;

// The body is built before the measurement, so only the decoder's own heap use counts. All eleven
// keys are full names: a decoder that copied them into strings would be caught at
// NormalizedPosition, whose 18 characters exceed the 15 that libstdc++ keeps inside the string.
TEST(DecodeAllocation, TimePacketDecodesWithoutAllocating)
{
    const Buffer body = Mp().map(11)
                            .str("Position")
                            .f64(1)
                            .str("Position2")
                            .f64(2)
                            .str("Pitch")
                            .f64(1)
                            .str("NormalizedPosition")
                            .f64(0.5)
                            .str("BPM")
                            .f64(128)
                            .str("Length")
                            .f64(300)
                            .str("EQLow")
                            .f32(1)
                            .str("EQMid")
                            .f32(1)
                            .str("EQHigh")
                            .f32(1)
                            .str("Deck")
                            .u(1)
                            .str("Beat")
                            .u(2);
    bool decoded = false;
    const Usage usage = measure_allocations([&] { decoded = decode_brv_time_packet(body).has_value(); });
    EXPECT_TRUE(decoded);
    EXPECT_EQ(usage.allocations, 0u);
}

// Each body holds the array marker dd with a count of 4294967295 and then a few bytes. Reserving
// that many f64 values would ask for 32 GiB. The decoder has to read elements until the input
// ends: in the record case five integers are taken and the sixth read fails.
TEST(DecodeAllocation, ForgedCountsFailAtOnceWithoutALargeReserve)
{
    struct Case
    {
        const char* label;
        Buffer body;
        std::function<std::string(const Buffer&)> decode;
    };
    // Gives decoders with different result types one signature. A body that decodes by mistake
    // yields the text "decoded", which then fails the comparison with the expected error.
    auto error_of = [](auto decoder) {
        return [decoder](const Buffer& b) {
            auto r = decoder(b);
            return r ? std::string("decoded") : r.error();
        };
    };
    const Case cases[] = {
        // Ten bytes: a time packet declared with 0xFFFFFFFF elements.
        {"record", hex("dd ff ff ff ff 01 02 03 04 05"), error_of(decode_brv_time_packet)},
        // Ten bytes: deck event whose Values declares 0xFFFFFFFF numbers.
        {"list of f64", hex("93 a1 65 01 dd ff ff ff ff 01"), error_of(decode_brv_deck_event_packet)},
        {"bytes", Mp().arr(6).str("t").bin(Buffer(32, 0)).u(1).u(0).u(1).raw("dd ff ff ff ff 01"),
         error_of(decode_brv_data_packet)},
        {"list of records", Mp().arr(2).bin(Buffer(32, 0)).raw("dd ff ff ff ff 91 01"),
         error_of(decode_brv_cues_payload)},
        {"node list", hex("dd ff ff ff ff 91 a1 61"), error_of(decode_sklane_node)},
    };
    for (const auto& c : cases) {
        std::string error;
        const Usage usage = measure_allocations([&] { error = c.decode(c.body); });
        EXPECT_EQ(error, "IO error while reading marker: failed to fill whole buffer") << c.label;
        // Nothing is reserved beyond what the input could still hold (plus the error text).
        EXPECT_LT(usage.largest, 1024u) << c.label;
    }
    EXPECT_EQ(hex("dd ff ff ff ff 01 02 03 04 05").size(), 10u);
}

// The packet with its 1200 bytes is built before the allocator is made to refuse, and the checks
// run after it is restored, since both may need the heap themselves. The strings written in
// between are short enough to need none.
TEST(EncodeAllocation, AnEncoderThatCannotGrowItsBufferReturnsTheErrorAndNoBytes)
{
    const BrvDataPacket packet{"waveform", TrackKey{}, 1200, 0, 1, Bytes(1200, 1)};
    test::set_allocation_exhausted(true);
    auto data = encode_brv_data_packet(packet);
    auto leader = encode_leader_packet({1, 2.0, "show"});
    auto cue = encode_sklane_cue({"Drop", 7, true});
    test::set_allocation_exhausted(false);
    for (const auto* r : {&data, &leader, &cue}) {
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error(), "out of memory");
    }
    // The same leader packet now encodes, so the error above came from the allocator and not from
    // the values.
    EXPECT_TRUE(encode_leader_packet({1, 2.0, "show"}));
}

} // namespace
} // namespace qm::feed
