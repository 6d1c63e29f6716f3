// The payload entry codec against entries written out byte by byte: the encoder's conversions and clamps,
// the decoder's reading of every edge of outside input, round trips and seeded random input.
#include "net/link/discovery/payload.hpp"

#include "logging/repeat_filter.hpp"
#include "net/link/discovery/wire.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace qm::link;
using qm::link::test::Wire;

namespace {

// The ends of the signed 64-bit range that the wire gives a time or a beat count. TimeSpan takes
// nanoseconds as an Int128, so the tests can build times past these ends; kMax * 1000 needs that
// wider type, because it would overflow in 64 bits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

EndpointV4 endpoint(const char* address, std::uint16_t port)
{
    return EndpointV4{boost::asio::ip::make_address_v4(address), port};
}

// Only the first byte varies and the rest are 2 to 8. Expected wire bytes in the tests spell out
// that same tail, so the two must change together.
SessionId session(std::uint8_t first)
{
    SessionId id;
    id.node_id.bytes = {first, 2, 3, 4, 5, 6, 7, 8};
    return id;
}

// The beat origin is the raw count that goes on the wire, not whole beats scaled up: 3 here is
// written as i64(3).
Timeline timeline(double bpm, std::int64_t beat_origin, std::int64_t time_origin_us)
{
    return Timeline{Tempo{bpm}, Beats{beat_origin}, TimeSpan::from_us(time_origin_us)};
}

// The decoder's log lines, lowered to trace for the test.
qm::test::LogCapture payload_log()
{
    return qm::test::LogCapture({qm::log::target_logger(kPayloadLogTarget)});
}

// The decoder's warnings off while a test runs, so that their per-call-site budget (a few lines in a
// window) is left to the test that reads them.
class SilencedWarnings
{
  public:
    SilencedWarnings() : logger_(qm::log::target_logger(kPayloadLogTarget)), level_(logger_->level())
    {
        // At level err the logger drops the debug line for each decoded entry as well as the
        // warnings. The old level comes back in the destructor, so it is restored even when an
        // ASSERT returns early from the test.
        logger_->set_level(spdlog::level::err);
    }
    ~SilencedWarnings() { logger_->set_level(level_); }
    SilencedWarnings(const SilencedWarnings&) = delete;
    SilencedWarnings& operator=(const SilencedWarnings&) = delete;

  private:
    // Declared before level_ because members are initialised in declaration order, and level_ is
    // read through logger_.
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum level_;
};

struct Decoded
{
    bool ok = false;
    std::string error;
    std::vector<PayloadEntry> entries;
};

// Folds the result and the output vector into one value that tests can compare. The error text is
// read only on failure, so it stays empty after a successful decoding.
Decoded decode(const std::vector<std::uint8_t>& bytes)
{
    Decoded out;
    const auto result = decode_payload_entries(bytes, out.entries);
    out.ok = result.has_value();
    if (!out.ok) {
        out.error = result.error();
    }
    return out;
}

TEST(LinkPayloadEncode, ConvertsEachKindToItsWireLayout)
{
    struct Row
    {
        const char* name;
        PayloadEntry entry;
        std::vector<std::uint8_t> bytes;
    };
    const EndpointV4 ping = endpoint("192.168.1.20", 20809);
    // The tempo goes out as microseconds per beat, 60,000,000 / bpm: 120 gives 500,000, and 7
    // gives 8,571,428.57, written as 8,571,429. Dividing by 0 gives infinity, which saturates at
    // kMax, and -1e-300 gives a huge negative number, which saturates at kMin. Origins 5,000 ns
    // past either end are 5 us too far and clamp, as does the start/stop time. The host time of
    // -1,500 ns becomes -1, where rounding down would give -2.
    const Row rows[] = {
        {"120 bpm", timeline(120.0, 3, 4), Wire().entry("tmln", 24).i64(500'000).i64(3).i64(4)},
        {"7 bpm rounds half away", timeline(7.0, 0, 0),
         Wire().entry("tmln", 24).i64(8'571'429).i64(0).i64(0)},
        {"0 bpm saturates", timeline(0.0, 0, 0), Wire().entry("tmln", 24).i64(kMax).i64(0).i64(0)},
        {"NaN tempo gives 0", timeline(std::nan(""), 0, 0), Wire().entry("tmln", 24).i64(0).i64(0).i64(0)},
        {"negative tiny tempo saturates low", timeline(-1e-300, 0, 0),
         Wire().entry("tmln", 24).i64(kMin).i64(0).i64(0)},
        {"time origin beyond the wire clamps high",
         Timeline{Tempo{120.0}, Beats{0}, TimeSpan::from_ns(qm::link::Int128{kMax} * 1000 + 5000)},
         Wire().entry("tmln", 24).i64(500'000).i64(0).i64(kMax)},
        {"time origin beyond the wire clamps low",
         Timeline{Tempo{120.0}, Beats{0}, TimeSpan::from_ns(qm::link::Int128{kMin} * 1000 - 5000)},
         Wire().entry("tmln", 24).i64(500'000).i64(0).i64(kMin)},
        {"host time -1.5 us truncates to -1", HostTime{TimeSpan::from_ns(-1500)},
         Wire().entry("__ht", 8).i64(-1)},
        {"ghost time", GhostTime{TimeSpan::from_us(kMin)}, Wire().entry("__gt", 8).i64(kMin)},
        {"previous ghost time", PrevGhostTime{TimeSpan::from_us(kMax)}, Wire().entry("_pgt", 8).i64(kMax)},
        {"session", SessionMembership{session(0x21)},
         Wire().entry("sess", 8).u8(0x21).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8)},
        {"playing start/stop", StartStopState{true, Beats{-7}, TimeSpan::from_us(9)},
         Wire().entry("stst", 17).u8(1).i64(-7).i64(9)},
        {"start/stop timestamp clamps",
         StartStopState{false, Beats{0}, TimeSpan::from_ns(qm::link::Int128{kMax} * 4000)},
         Wire().entry("stst", 17).u8(0).i64(0).i64(kMax)},
        {"measurement endpoint", MeasurementEndpointV4{ping},
         Wire().entry("mep4", 6).u8(192).u8(168).u8(1).u8(20).u16(20809)},
        {"absent audio endpoint is six zero bytes", AudioEndpointV4{}, Wire().entry("aep4", 6).fill(6)},
        {"absent measurement endpoint is six zero bytes", MeasurementEndpointV4{},
         Wire().entry("mep4", 6).fill(6)},
    };
    for (const auto& row : rows) {
        const std::vector<PayloadEntry> entries{row.entry};
        const auto encoded = encode_payload_entries(entries);
        // An ASSERT, since the lines below dereference the result. The streamed error() is
        // evaluated only when the assertion fails, which is the one case where there is an error
        // to read.
        ASSERT_TRUE(encoded.has_value()) << row.name << ": " << encoded.error();
        EXPECT_EQ(*encoded, row.bytes) << row.name;
        // encoded_size must count the 8-byte header, a 4-byte key and a 4-byte size, as well as
        // the value: 32 for a timeline, 25 for a start/stop state and 14 for an endpoint.
        EXPECT_EQ(encoded->size(), encoded_size(row.entry)) << row.name;
    }
}

TEST(LinkPayloadEncode, KeepsOrderAndFailsWholeOnATimeBeyondTheWire)
{
    // No entries is a success with no bytes, not an error.
    EXPECT_TRUE(encode_payload_entries({})->empty());

    const std::vector<PayloadEntry> ordered{SessionMembership{session(1)}, HostTime{TimeSpan::from_us(5)}};
    EXPECT_EQ(*encode_payload_entries(ordered), Wire()
                                                    .entry("sess", 8)
                                                    .u8(1)
                                                    .u8(2)
                                                    .u8(3)
                                                    .u8(4)
                                                    .u8(5)
                                                    .u8(6)
                                                    .u8(7)
                                                    .u8(8)
                                                    .entry("__ht", 8)
                                                    .i64(5)
                                                    .bytes());

    // One nanosecond-step past the largest (or smallest) whole microsecond still truncates into range; a
    // whole microsecond beyond it does not.
    const auto just_fits = TimeSpan::from_ns(qm::link::Int128{kMax} * 1000 + 999);
    // The addition is done in Int128, since kMax + 1 does not exist in 64 bits. just_fits stops 1
    // ns short of this value, so the two together pin the exact boundary.
    const auto beyond = TimeSpan::from_ns((qm::link::Int128{kMax} + 1) * 1000);
    const auto below = TimeSpan::from_ns((qm::link::Int128{kMin} - 1) * 1000);
    // (kMax * 1000 + 999) / 1000 truncates to kMax, so this time is still accepted.
    EXPECT_EQ(*encode_payload_entries(std::vector<PayloadEntry>{HostTime{just_fits}}),
              Wire().entry("__ht", 8).i64(kMax).bytes());
    // Host, ghost and previous ghost times fail when out of range, unlike the origin of a timeline
    // and the time of a start/stop state, which clamp. The smallest value is tried through
    // GhostTime, the largest through the other two.
    for (const PayloadEntry& entry : {PayloadEntry{HostTime{beyond}}, PayloadEntry{GhostTime{below}},
                                      PayloadEntry{PrevGhostTime{beyond}}}) {
        // The valid timeline goes first, so the failure comes after an entry that would encode by
        // itself, and the call must still return an error rather than the part already done.
        const std::vector<PayloadEntry> entries{timeline(120.0, 0, 0), entry};
        const auto encoded = encode_payload_entries(entries);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error(), "protocol error: time out of range");
    }

    // Appending leaves what was there when it fails.
    Bytes out{0xAA};
    // Again a good entry comes before the failing one: if its 32 bytes were left behind, they
    // would show up after the 0xAA.
    const std::vector<PayloadEntry> failing{timeline(120.0, 0, 0), HostTime{beyond}};
    EXPECT_FALSE(append_payload_entries(failing, out).has_value());
    EXPECT_EQ(out, Bytes{0xAA});
}

TEST(LinkPayloadDecode, ReadsEveryEdgeOfTheInput)
{
    struct Row
    {
        // An owned string, unlike the encoder's rows, because the loop below builds some names at
        // run time.
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::vector<PayloadEntry>> entries; // none: the decoding fails with `error`
        std::string error;
    };
    // A whole 16-byte entry that serves as a marker: where it follows an odd entry, finding
    // sess_entry in the result proves that the decoder resumed at the right byte.
    const auto sess = Wire().entry("sess", 8).u8(9).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).bytes();
    const SessionMembership sess_entry{session(9)};
    const auto tmln = Wire().entry("tmln", 24).i64(500'000).i64(0).i64(0).bytes();
    // Known kinds are read by their fixed layout whatever the size field says, so __ht takes 8
    // bytes with a declared size of 4 or 4000. The size counts for unknown keys and aep6, which
    // are skipped by it. A known entry cut short is an error: tmln needs 8 + 24 = 32 bytes and
    // gets 31. A skipped entry that runs past the end only stops the decoding and keeps what came
    // before. A zero address or a zero port makes an aep4 absent, while a mep4 is present even
    // with both zero.
    std::vector<Row> rows = {
        {"empty", {}, std::vector<PayloadEntry>{}, ""},
        {"1 byte", {0x5F}, std::vector<PayloadEntry>{}, ""},
        {"7 bytes", Wire().text("__ht").u8(0).u8(0).u8(0), std::vector<PayloadEntry>{}, ""},
        {"7 trailing bytes after an entry", Wire().append(sess).fill(7, 0xFF),
         std::vector<PayloadEntry>{sess_entry}, ""},
        {"__ht with size 4 reads 8 bytes and goes on", Wire().entry("__ht", 4).i64(-2).append(sess),
         std::vector<PayloadEntry>{HostTime{TimeSpan::from_us(-2)}, sess_entry}, ""},
        {"__ht with size 4000 as well", Wire().entry("__ht", 4000).i64(3),
         std::vector<PayloadEntry>{HostTime{TimeSpan::from_us(3)}}, ""},
        {"tmln at 500,000 us a beat is 120 bpm", tmln, std::vector<PayloadEntry>{timeline(120.0, 0, 0)}, ""},
        {"tmln at 0 us a beat is an infinite tempo", Wire().entry("tmln", 24).i64(0).i64(1).i64(2),
         std::vector<PayloadEntry>{timeline(std::numeric_limits<double>::infinity(), 1, 2)}, ""},
        {"tmln at a negative count is a negative tempo", Wire().entry("tmln", 24).i64(-500'000).i64(0).i64(0),
         std::vector<PayloadEntry>{timeline(-120.0, 0, 0)}, ""},
        {"tmln with 31 bytes left", Wire().entry("tmln", 24).fill(23), std::nullopt,
         "protocol error: truncated payload entry"},
        {"sess with 15 bytes left after an entry", Wire().append(tmln).entry("sess", 8).fill(7), std::nullopt,
         "protocol error: truncated payload entry"},
        {"stst cut short", Wire().entry("stst", 17).u8(1).i64(0).fill(7), std::nullopt,
         "protocol error: truncated payload entry"},
        {"stst flag byte 2", Wire().entry("stst", 17).u8(2).i64(0).i64(0), std::nullopt,
         "decoding error: invalid bool value: 2"},
        {"stst playing", Wire().entry("stst", 17).u8(1).i64(4'000'000).i64(-9),
         std::vector<PayloadEntry>{StartStopState{true, Beats{4'000'000}, TimeSpan::from_us(-9)}}, ""},
        {"aep4 10.0.0.5:0 is absent", Wire().entry("aep4", 6).u8(10).u8(0).u8(0).u8(5).u16(0),
         std::vector<PayloadEntry>{AudioEndpointV4{}}, ""},
        {"aep4 0.0.0.0:9000 is absent", Wire().entry("aep4", 6).u32(0).u16(9000),
         std::vector<PayloadEntry>{AudioEndpointV4{}}, ""},
        {"aep4 10.0.0.2:9000", Wire().entry("aep4", 6).u8(10).u8(0).u8(0).u8(2).u16(9000),
         std::vector<PayloadEntry>{AudioEndpointV4{endpoint("10.0.0.2", 9000)}}, ""},
        {"mep4 10.0.0.5:0 is present", Wire().entry("mep4", 6).u8(10).u8(0).u8(0).u8(5).u16(0),
         std::vector<PayloadEntry>{MeasurementEndpointV4{endpoint("10.0.0.5", 0)}}, ""},
        {"mep4 0.0.0.0:0 is present", Wire().entry("mep4", 6).fill(6),
         std::vector<PayloadEntry>{MeasurementEndpointV4{endpoint("0.0.0.0", 0)}}, ""},
        {"unknown key skipped by its size", Wire().entry("zzzz", 4).u32(0xFFFFFFFF).append(sess),
         std::vector<PayloadEntry>{sess_entry}, ""},
        {"unknown key running past the end ends the decoding",
         Wire().append(sess).entry("zzzz", 4000).fill(2).bytes(), std::vector<PayloadEntry>{sess_entry}, ""},
        {"unknown key with the largest size", Wire().append(sess).entry("zzzz", 0xFFFFFFFF).fill(8),
         std::vector<PayloadEntry>{sess_entry}, ""},
        {"two sess in order",
         Wire().entry("sess", 8).i64(1).entry("sess", 8).u8(9).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8),
         std::vector<PayloadEntry>{SessionMembership{SessionId{NodeId{{0, 0, 0, 0, 0, 0, 0, 1}}}},
                                   sess_entry},
         ""},
        {"aep6 of size 10 is skipped by its size", Wire().entry("aep6", 10).fill(10).append(sess),
         std::vector<PayloadEntry>{sess_entry}, ""},
        {"aep6 of size 18 is skipped", Wire().entry("aep6", 18).fill(18).append(sess),
         std::vector<PayloadEntry>{sess_entry}, ""},
        {"aep6 running past the end ends the decoding", Wire().append(sess).entry("aep6", 18).fill(17),
         std::vector<PayloadEntry>{sess_entry}, ""},
    };
    // Fewer bytes than an entry's header, alone or after an entry, end the decoding: each length from 1 to 7.
    const auto ht = Wire().entry("__ht", 8).i64(1).bytes();
    // Stops at 7 because 8 bytes are a complete header, which is then no longer leftover input but
    // the start of an entry.
    for (std::size_t length = 1; length < 8; ++length) {
        const Bytes start(ht.begin(), ht.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string bytes = std::to_string(length) + (length == 1 ? " byte" : " bytes");
        rows.push_back({"the first " + bytes + " of an entry", start, std::vector<PayloadEntry>{}, ""});
        // The short remainder must neither turn the result into an error nor lose the entry
        // already decoded.
        rows.push_back({bytes + " of an entry's start after an entry", Wire().append(sess).append(start),
                        std::vector<PayloadEntry>{sess_entry}, ""});
    }
    // Rows with the key zzzz or an aep6 of size 10 would otherwise use up warnings that later
    // tests count.
    const SilencedWarnings silenced;
    for (const auto& row : rows) {
        const auto decoded = decode(row.bytes);
        if (row.entries) {
            ASSERT_TRUE(decoded.ok) << row.name << ": " << decoded.error;
            EXPECT_EQ(decoded.entries, *row.entries) << row.name;
        } else {
            // Only the outcome and the text are checked here. What the output vector holds after a
            // failure, such as the timeline decoded before the short sess, is left unasserted.
            EXPECT_FALSE(decoded.ok) << row.name;
            EXPECT_EQ(decoded.error, row.error) << row.name;
        }
    }
}

TEST(LinkPayloadDecode, WarnsOfUnknownKeysAndOddIpv6SizesAndLogsEachEntry)
{
    // The capture has to exist before the decoding whose lines it counts, and it keeps collecting
    // through the later calls in this test, so the counts below are cumulative.
    const auto capture = payload_log();
    // Each z is 0x7a, hence the key 7a7a7a7a in the log. The unknown entry and the aep6 are both
    // skipped, which leaves the host time as the only entry.
    auto decoded = decode(Wire().entry("zzzz", 4).fill(4).entry("aep6", 10).fill(10).entry("__ht", 8).i64(1));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.entries.size(), 1U);
    EXPECT_EQ(capture.count("warning unknown payload entry key 7a7a7a7a"), 1U);
    EXPECT_EQ(capture.count("warning unexpected aep6 payload entry size 10, expected 18"), 1U);
    // An aep6 of an odd size gets this debug line in addition to its warning.
    EXPECT_EQ(capture.count("debug skipping unsupported aep6 (IPv6 audio endpoint) payload entry"), 1U);
    EXPECT_EQ(capture.count_starting("debug decoded payload entry HostTime(HostTime { time: "), 1U);

    // Hexadecimal without prefix or leading zeros; an aep6 of the expected size is not warned of.
    decoded = decode(Wire().u32(0x0000ABCD).u32(0).entry("aep6", 18).fill(18));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(capture.count("warning unknown payload entry key abcd"), 1U);
    // Still the one line from the first decoding: the aep6 of size 18 added none.
    EXPECT_EQ(capture.count_starting("warning unexpected aep6"), 1U);

    // The shortest float in a timeline's debug form.
    (void)decode(Wire().entry("tmln", 24).i64(500'000).i64(0).i64(0));
    EXPECT_EQ(capture.count_starting(
                  "debug decoded payload entry Timeline(Timeline { tempo: Tempo { value: 120 }, "),
              1U);
}

// Any host on the LAN can send unknown keys: their warning is limited at its call site to a few lines per
// window, each key different so that no later filter of repeated lines is what holds them back. The
// decoding goes on for every payload, and the aep6 warning keeps a budget of its own.
TEST(LinkPayloadDecode, UnknownKeyWarningsAreLimitedAtTheirCallSite)
{
    const auto capture = payload_log();
    const auto sess = Wire().entry("sess", 8).u8(9).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).bytes();
    // The keys run from 7a7a7a00 to 7a7a7a13 and share the prefix counted below. The number of
    // rounds has to stay above kRepeatBurst, or the upper bound would hold even with no limit in
    // place.
    for (std::uint32_t i = 0; i < 20; ++i) {
        const auto decoded = decode(Wire().u32(0x7A7A7A00 + i).u32(2).fill(2).append(sess));
        ASSERT_TRUE(decoded.ok) << i;
        // The session after the unknown entry is read in each round, whether or not that round's
        // warning was written.
        EXPECT_EQ(decoded.entries.size(), 1U) << i;
    }
    // Earlier tests in this process may have spent part of the window's budget, never all of it.
    const std::size_t written = capture.count_starting("warning unknown payload entry key 7a7a7a");
    EXPECT_GE(written, 1U);
    EXPECT_LE(written, std::size_t{qm::log::kRepeatBurst});
    // The budget goes to the first lines of a window, so the first key is the one sure to be
    // logged.
    EXPECT_EQ(capture.count_starting("warning unknown payload entry key 7a7a7a00"), 1U);

    // Runs after the unknown keys have used up their budget, so a budget shared between the two
    // warnings would suppress this line.
    ASSERT_TRUE(decode(Wire().entry("aep6", 10).fill(10)).ok);
    EXPECT_EQ(capture.count("warning unexpected aep6 payload entry size 10, expected 18"), 1U);
}

TEST(LinkPayloadCodec, EveryKindRoundTrips)
{
    const std::vector<PayloadEntry> entries{
        HostTime{TimeSpan::from_us(kMin)},
        GhostTime{TimeSpan::from_us(123'456'789)},
        PrevGhostTime{TimeSpan::from_us(-1)},
        timeline(128.0, -2'000'000, -687'500),
        SessionMembership{session(0xFF)},
        StartStopState{true, Beats{kMax}, TimeSpan::from_us(kMax)},
        StartStopState{},
        MeasurementEndpointV4{endpoint("10.1.2.3", 65535)},
        MeasurementEndpointV4{endpoint("0.0.0.0", 0)},
        AudioEndpointV4{endpoint("255.255.255.255", 1)},
        AudioEndpointV4{},
    };
    const auto encoded = encode_payload_entries(entries);
    ASSERT_TRUE(encoded.has_value());
    const auto decoded = decode(*encoded);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.entries, entries);
}

// Entries of random kinds, sizes and bytes, cut at random places; each input sits in a buffer of exactly
// its size, so that a read past its end is caught under the sanitizers.
TEST(LinkPayloadDecode, SeededRandomInputDecodesOrFailsWithTheDecodersTexts)
{
    const SilencedWarnings silenced;
    // A fixed seed with plain remainders gives the same inputs on each platform, because the
    // standard fixes the output of mt19937 but not that of its distributions. Adding, removing or
    // reordering a draw changes the inputs that follow.
    std::mt19937 random(75);
    // The index below is drawn with % 10, so the list and that number must change together.
    const char* keys[] = {"__ht", "__gt", "_pgt", "tmln", "sess", "stst", "mep4", "aep4", "aep6", "zzzz"};
    std::size_t successes = 0;
    for (int input = 0; input < 100'000; ++input) {
        Wire wire;
        const int count = static_cast<int>(random() % 6);
        for (int e = 0; e < count; ++e) {
            const char* key = keys[random() % 10];
            const std::uint32_t choice = random() % 4;
            // A quarter of the sizes are any 32-bit number, a quarter lie between 0 and 39, and
            // half are 17. The value's length is drawn separately, so the declared size often
            // disagrees with the bytes that follow, and the decoder then reads on from the middle
            // of a value.
            const std::uint32_t size = choice == 0 ? random() : choice == 1 ? random() % 40 : 17;
            wire.entry(key, size);
            const std::size_t value = random() % 40;
            for (std::size_t i = 0; i < value; ++i) {
                // A third of the bytes are drawn from 0, 1 and 2, so start/stop flags are often
                // valid and often just out of range. With uniform bytes only 2 flags in 256 would
                // be valid.
                wire.u8(static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 3 : random()));
            }
        }
        const auto& whole = wire.bytes();
        // The + 1 lets the cut fall at the very end, so some inputs stay whole, while a cut of 0
        // gives an empty input.
        const std::size_t cut = whole.empty() ? 0 : random() % (whole.size() + 1);
        const std::vector<std::uint8_t> bytes(whole.begin(),
                                              whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto decoded = decode(bytes);
        if (!decoded.ok) {
            // The truncation text is compared whole, the flag text only by its start, because it
            // ends with the offending byte.
            const bool known = decoded.error == "protocol error: truncated payload entry" ||
                               decoded.error.starts_with("decoding error: invalid bool value: ");
            ASSERT_TRUE(known) << decoded.error;
            continue;
        }
        ++successes;
        // What was read encodes again into entries of the same kinds.
        const auto again = encode_payload_entries(decoded.entries);
        // Decoded times come from 64-bit microseconds, so they fit the wire again and the
        // out-of-range error cannot arise here.
        ASSERT_TRUE(again.has_value()) << again.error();
        const auto redecoded = decode(*again);
        ASSERT_TRUE(redecoded.ok);
        // Both sides are lists of decoded entries: unknown keys and aep6 were already dropped by
        // the first decoding and do not upset the count.
        ASSERT_EQ(redecoded.entries.size(), decoded.entries.size());
        for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
            // Only the kinds are compared, not the values. A random 64-bit count of microseconds
            // per beat can exceed what a double holds exactly, so the tempo need not come back to
            // the same number.
            ASSERT_EQ(redecoded.entries[i].index(), decoded.entries[i].index());
        }
    }
    // Both arms are reached many times.
    EXPECT_GT(successes, 10'000U);
    // Together the bounds require more than 10,000 successes and more than 10,000 failures out of
    // 100,000, so a change to the generator that starves one outcome fails the test.
    EXPECT_LT(successes, 90'000U);
}

} // namespace
