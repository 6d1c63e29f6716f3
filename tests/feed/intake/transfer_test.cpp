// Tests of transfer reassembly: completion and restart rules, the purge, and the per-type limits.
#include "feed/intake/track_key.hpp"
#include "feed/intake/transfer.hpp"

#include "feed/intake/payloads.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using qm::feed::BrvDataPacket;
using qm::feed::TransferLimits;
using qm::feed::TransferTable;
using qm::feed::TransferType;
using qm::test::bytes_of;
using qm::test::key_of;

namespace {

// Feeds hand-made chunks to transfer tables and checks when a payload comes out, what stays
// buffered and what is dropped. Time is passed in with each chunk as an offset from this fixed
// start, so expiry is tested to the millisecond without waiting. Chunks of one hash gather in one
// buffer until they complete, conflict with it, grow too old or push the table over a limit. The
// hash-field conversions, which also supply the keys for looking up a buffer, are tested first.
const auto kT0 = qm::feed::TransferClock::time_point{} + 100h;
// Tables are not searched by this text: find() takes the hex form of the field's raw bytes, 64
// digits long, hence hex_encode_32(key_of(...)) in the tests.
const char* const kHashA = "0123456789abcdef0123456789abcdef";
const char* const kHashB = "fedcba9876543210fedcba9876543210";
const char* const kHashC = "00000000000000000000000000000000";

// Tests fill this by position, as {order, data, total, total_packets}, so the order of the fields
// matters. The data is a C string and ends at its first NUL.
struct Chunk
{
    std::uint32_t order;
    const char* data;
    std::uint64_t total;
    std::uint32_t total_packets;
};

// The type defaults to "waveform" even where a test feeds a cues or beat-grid table; those tables
// take the chunks all the same.
BrvDataPacket packet_of(const char* hash, const Chunk& chunk, const char* type = "waveform")
{
    BrvDataPacket packet;
    packet.type = type;
    packet.hash = key_of(hash);
    packet.total = chunk.total;
    packet.order = chunk.order;
    packet.total_packets = chunk.total_packets;
    packet.data = bytes_of(chunk.data);
    return packet;
}

} // namespace

TEST(TrackKey, HashFieldsAndTheirTexts)
{
    struct Case
    {
        std::string field;
        std::optional<std::string> key;
    };
    // The NUL has to be appended: inside a literal it would end the text early, and key_of would
    // then see 31 characters.
    std::string with_nul = "0123456789ABCDEF0123456789ABCDE";
    with_nul.push_back('\0');
    // Upper and mixed case are normalized to lower case, while a single byte that is no hex digit,
    // be it a NUL, a space or a "g", rejects the whole field.
    const Case cases[] = {
        {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {with_nul, std::nullopt},
        {"0123456789abcdef 123456789abcdef", std::nullopt},
        {"0123456789abcdefg123456789abcdef", std::nullopt},
        {std::string(32, '\0'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto field = key_of(c.field);
        EXPECT_EQ(qm::feed::read_md5_key_field(field), c.key);
        // A readable key is returned unchanged; otherwise the raw bytes are shown as hex, so the
        // all-zero field becomes 64 zeros.
        EXPECT_EQ(qm::feed::hash_hex_or_text(c.key, field), c.key ? *c.key : qm::feed::hex_encode_32(field));
    }
    qm::feed::TrackKey ab{};
    // Pins lower-case digits with the high half of the byte first: 0xAB becomes "ab", 32 times
    // over.
    ab.fill(0xAB);
    std::string alternating;
    for (int i = 0; i < 32; ++i) {
        alternating += "ab";
    }
    EXPECT_EQ(qm::feed::hex_encode_32(ab), alternating);
    qm::feed::TrackKey counting{};
    for (std::size_t i = 0; i < counting.size(); ++i) {
        // Small values check that a byte always takes two digits, such as 0x05 as "05".
        counting[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(qm::feed::hex_encode_32(counting),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

TEST(TransferTable, CompletionAndRestartRules)
{
    struct Case
    {
        const char* name;
        std::vector<Chunk> chunks;
        int completes_at; // index of the completing chunk, -1 for never
        const char* payload;
    };
    // With a TotalPackets count, completion depends on how many distinct Orders arrived, so 5 to 7
    // will do. With 0, the Orders must run from 0 without a gap and the bytes must add up to
    // Total: 0, 2, 3 has all 6 bytes but lacks Order 1. In the case with other bytes, "BB"
    // discards "aa" and "bb", so "cc" and "xx" are needed to complete at index 4.
    const Case cases[] = {
        {"TotalPackets 3, any order", {{2, "cc", 6, 3}, {0, "aa", 6, 3}, {1, "bb", 6, 3}}, 2, "aabbcc"},
        {"TotalPackets 0, Orders 0 to 2 adding up to Total",
         {{1, "bb", 6, 0}, {0, "aa", 6, 0}, {2, "cc", 6, 0}},
         2,
         "aabbcc"},
        {"TotalPackets 0, Orders 0, 2, 3", {{0, "aa", 6, 0}, {2, "bb", 6, 0}, {3, "cc", 6, 0}}, -1, ""},
        {"TotalPackets 0, bytes short of Total", {{0, "aa", 7, 0}, {1, "bb", 7, 0}, {2, "cc", 7, 0}}, -1, ""},
        {"TotalPackets 3, Orders 5 to 7", {{7, "cc", 6, 3}, {5, "aa", 6, 3}, {6, "bb", 6, 3}}, 2, "aabbcc"},
        {"repeat with the same bytes is ignored",
         {{0, "aa", 6, 3}, {0, "aa", 6, 3}, {1, "bb", 6, 3}, {1, "bb", 6, 3}, {2, "cc", 6, 3}},
         4,
         "aabbcc"},
        {"known Order with other bytes starts over with itself",
         {{0, "aa", 6, 3}, {1, "bb", 6, 3}, {1, "BB", 6, 3}, {2, "cc", 6, 3}, {0, "xx", 6, 3}},
         4,
         "xxBBcc"},
        {"different Total starts over",
         {{0, "aa", 6, 3}, {1, "bbb", 9, 3}, {0, "aa", 9, 3}, {2, "cccc", 9, 3}},
         3,
         "aabbbcccc"},
        {"different non-zero TotalPackets starts over",
         {{0, "aa", 6, 3}, {1, "bb", 6, 2}, {0, "aa", 6, 2}},
         2,
         "aabb"},
        {"TotalPackets announced by a later chunk", {{0, "aa", 6, 0}, {1, "bb", 6, 2}}, 1, "aabb"},
        {"TotalPackets 0 after an announced count keeps the count",
         {{0, "aa", 4, 2}, {1, "bb", 4, 0}},
         1,
         "aabb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferTable table(TransferType::waveform);
        int completed_at = -1;
        std::optional<qm::feed::Bytes> payload;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            // Chunks arrive one second apart, far below the 30 seconds after which a transfer is
            // purged.
            auto result = table.add(packet_of(kHashA, c.chunks[i]), kT0 + std::chrono::seconds(i));
            if (result) {
                // A payload may come out once per case. A second one stops the test here instead
                // of overwriting the first.
                ASSERT_EQ(completed_at, -1) << "completed twice";
                completed_at = static_cast<int>(i);
                payload = std::move(result);
            }
        }
        EXPECT_EQ(completed_at, c.completes_at);
        if (c.completes_at >= 0) {
            ASSERT_TRUE(payload.has_value());
            EXPECT_EQ(std::string(payload->begin(), payload->end()), c.payload);
            EXPECT_EQ(table.size(), 0u) << "a completed transfer leaves the table";
        } else {
            // Restarts reuse the buffer of the same hash, so an unfinished case leaves exactly one
            // transfer however often it started over.
            EXPECT_EQ(table.size(), 1u);
        }
    }
}

TEST(TransferTable, RestartResetsTheBuffer)
{
    TransferTable table(TransferType::cues);
    const auto key = qm::feed::hex_encode_32(key_of(kHashA));
    (void)table.add(packet_of(kHashA, {0, "aa", 6, 3}), kT0);
    (void)table.add(packet_of(kHashA, {1, "bb", 6, 3}), kT0 + 1s);
    (void)table.add(packet_of(kHashA, {1, "bb", 6, 3}), kT0 + 2s); // same bytes: no restart
    ASSERT_NE(table.find(key), nullptr);
    // The start time is that of the first chunk. Later chunks do not refresh it, so a slow
    // transfer cannot extend its own life.
    EXPECT_EQ(table.find(key)->started, kT0);
    // "aa" and "bb" make 4 bytes; the repeated "bb" is not added again.
    EXPECT_EQ(table.find(key)->received, 4u);

    (void)table.add(packet_of(kHashA, {1, "BBB", 6, 3}), kT0 + 3s);
    const auto* buffer = table.find(key);
    ASSERT_NE(buffer, nullptr);
    // The conflicting chunk becomes the first of a new transfer, which brings a new start time, a
    // single Order and 3 bytes instead of 4.
    EXPECT_EQ(buffer->started, kT0 + 3s);
    EXPECT_EQ(buffer->orders, (std::set<std::uint32_t>{1}));
    EXPECT_EQ(buffer->received, 3u);
    ASSERT_EQ(buffer->chunks.size(), 1u);
    EXPECT_EQ(buffer->chunks[0].data, bytes_of("BBB"));
}

TEST(TransferTable, SameHashUnderTwoTypesIsTwoTransfers)
{
    TransferTable waveforms(TransferType::waveform);
    TransferTable cues(TransferType::cues);
    // Each table holds its own first chunk under the same hash. Had they shared a buffer, "xx"
    // would conflict with "aa" at Order 0.
    EXPECT_FALSE(waveforms.add(packet_of(kHashA, {0, "aa", 4, 2}), kT0));
    EXPECT_FALSE(cues.add(packet_of(kHashA, {0, "xx", 4, 2}, "cues"), kT0));
    auto waveform = waveforms.add(packet_of(kHashA, {1, "bb", 4, 2}), kT0);
    auto cue = cues.add(packet_of(kHashA, {1, "yy", 4, 2}, "cues"), kT0);
    ASSERT_TRUE(waveform && cue);
    EXPECT_EQ(*waveform, bytes_of("aabb"));
    EXPECT_EQ(*cue, bytes_of("xxyy"));
}

TEST(TransferTable, PurgeAtThirtySecondsOnTheNextChunkOfTheType)
{
    TransferTable table(TransferType::beatgrid);
    (void)table.add(packet_of(kHashA, {0, "aa", 6, 3}), kT0);
    (void)table.add(packet_of(kHashB, {0, "aa", 6, 3}), kT0 + 29s);
    (void)table.add(packet_of(kHashB, {1, "bb", 6, 3}), kT0 + 29999ms);
    // A began at 0 s and is now 29.999 s old. The chunk for B triggers the age check for the whole
    // table, not just for its own hash.
    EXPECT_EQ(table.size(), 2u) << "29.999 s old is not yet 30";

    // The next chunk of A arrives 30 s after its first: the old chunks are gone and A starts anew.
    EXPECT_FALSE(table.add(packet_of(kHashA, {1, "bb", 6, 3}), kT0 + 30s));
    // Orders 1 and 2 are in. Had the old Order 0 survived, the three chunks would have completed
    // here.
    EXPECT_FALSE(table.add(packet_of(kHashA, {2, "cc", 6, 3}), kT0 + 30s));
    const auto* a = table.find(qm::feed::hex_encode_32(key_of(kHashA)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->started, kT0 + 30s);
    EXPECT_EQ(a->orders, (std::set<std::uint32_t>{1, 2}));
    // Sending the whole transfer again completes it.
    EXPECT_TRUE(table.add(packet_of(kHashA, {0, "aa", 6, 3}), kT0 + 31s));

    // A chunk that arrives after its transfer completed starts a new buffer, purged later.
    EXPECT_FALSE(table.add(packet_of(kHashA, {2, "cc", 6, 3}), kT0 + 32s));
    // The late chunk opened a buffer at 32 s, so it is exactly 30 s old now: the age limit itself
    // already counts as expired.
    table.purge(kT0 + 62s);
    EXPECT_EQ(table.size(), 0u);
}

TEST(TransferTable, OpenTransfersAreCappedInNumberAndBytes)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // The table charges this amount per buffered chunk on top of the chunk's own bytes.
    constexpr std::uint64_t kO = qm::feed::kTransferChunkOverhead;
    // At most 2 open transfers, and room for three chunks holding 10 bytes of data between them.
    const TransferLimits limits{2, 3 * kO + 10, std::chrono::seconds(30)};
    TransferTable table(TransferType::waveform, limits);
    const auto key = [](const char* hash) { return qm::feed::hex_encode_32(key_of(hash)); };

    (void)table.add(packet_of(kHashA, {0, "aaaa", 12, 3}), kT0);
    (void)table.add(packet_of(kHashB, {0, "bbbb", 12, 3}), kT0 + 1s);
    (void)table.add(packet_of(kHashC, {0, "cc", 12, 3}), kT0 + 2s);
    // The third hash exceeds the count limit of 2, and the transfer that started first makes way
    // for it.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find(key(kHashA)), nullptr) << "the oldest transfer is dropped";

    // B grows to two chunks of 4 bytes: with C's one chunk of 2 the table holds the limit exactly.
    (void)table.add(packet_of(kHashB, {1, "bbbb", 12, 3}), kT0 + 3s);
    // B holds 4 + 4 bytes and C holds 2, in three chunks. Reaching the limit exactly is allowed,
    // so nothing is dropped.
    EXPECT_EQ(table.buffered_bytes(), 3 * kO + 10);
    EXPECT_EQ(table.size(), 2u);
    // C grows past it: B, the oldest, goes.
    (void)table.add(packet_of(kHashC, {1, "cc", 12, 3}), kT0 + 4s);
    // C's second chunk raises the sum to four overheads plus 12 bytes. Dropping B leaves two
    // overheads plus 4 bytes, which fits.
    EXPECT_EQ(table.find(key(kHashB)), nullptr);
    ASSERT_NE(table.find(key(kHashC)), nullptr);
    EXPECT_LE(table.buffered_bytes(), limits.max_buffered_bytes);

    // A transfer that alone exceeds the limit could never complete: it goes too.
    const std::string huge(3 * kO + 10, 'a');
    (void)table.add(packet_of(kHashA, {0, huge.c_str(), 2 * huge.size(), 2}), kT0 + 5s);
    // The data alone fills the byte limit, and the chunk's overhead takes it over. Removing the
    // older C is not enough, so A goes as well and the table ends up empty.
    EXPECT_EQ(table.size(), 0u);

    // Complete transfers within the limits behave as before.
    (void)table.add(packet_of(kHashA, {0, "aaaa", 8, 2}), kT0 + 6s);
    EXPECT_EQ(table.add(packet_of(kHashA, {1, "bbbb", 8, 2}), kT0 + 6s), bytes_of("aaaabbbb"));

    // Transfers were dropped several times above, for their number and for their bytes, yet the
    // warning appears a single time.
    EXPECT_EQ(log.count_containing("Too many open waveform transfers"), 1u) << "logged once";
}

TEST(TransferTable, EmptyChunksCountAgainstTheByteLimit)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // With empty chunks the overhead is all that is charged, so the sums in this test are plain
    // multiples of it.
    constexpr std::uint64_t kO = qm::feed::kTransferChunkOverhead;
    constexpr std::uint32_t kChunks = 1000;
    // Room for 1.5 transfers of empty chunks; the count limit is out of the way.
    const TransferLimits limits{32, kChunks * kO * 3 / 2, std::chrono::seconds(30)};
    TransferTable table(TransferType::waveform, limits);
    const auto key = [](const char* hash) { return qm::feed::hex_encode_32(key_of(hash)); };

    // Announced as huge so that no run of empty chunks ever completes.
    for (std::uint32_t order = 0; order < kChunks; ++order) {
        (void)table.add(packet_of(kHashA, {order, "", 1 << 20, 0}), kT0);
    }
    EXPECT_EQ(table.buffered_bytes(), kChunks * kO) << "empty chunks still hold memory";
    EXPECT_EQ(log.count_containing("Too many open waveform transfers"), 0u);

    // B's 501st chunk brings the sum to 1501 overheads, one above the limit, and A is dropped. B
    // then grows to 1000 without reaching the limit again.
    for (std::uint32_t order = 0; order < kChunks; ++order) {
        (void)table.add(packet_of(kHashB, {order, "", 1 << 20, 0}), kT0 + 1s);
    }
    EXPECT_EQ(table.find(key(kHashA)), nullptr) << "the oldest transfer is dropped";
    ASSERT_NE(table.find(key(kHashB)), nullptr);
    // The transfer being received keeps all its chunks; room is made by dropping the older one
    // whole.
    EXPECT_EQ(table.find(key(kHashB))->orders.size(), kChunks);
    EXPECT_LE(table.buffered_bytes(), limits.max_buffered_bytes);
    EXPECT_EQ(log.count_containing("Too many open waveform transfers"), 1u);
}
