// A path's clock against the service: the reply update's windowed minimum, offset and bound on 24-bit
// ticks, the probe's bytes and schedule on a hand-driven clock, the client clock.
#include "sharing/path_clock.hpp"

#include "io/clock.hpp"
#include "sharing/fake_path_link.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::uint64_t kSecond = 1'000'000;
constexpr std::uint32_t kWrap = 1U << 24;

// A reply that arrives at `now` for a probe sent `rtt` ticks earlier.
void reply_after(PathClock& clock, std::uint64_t now, std::uint32_t rtt, std::uint32_t server_value = 0)
{
    clock.on_reply((clock_ticks(now) - rtt) & kTickMask, server_value, now);
}

TEST(PathClock, RoundTripIsCountedAcrossTheTickWrap)
{
    // 134.217728 s is one wrap: 5 ticks after it, a probe sent 15 ticks earlier echoes 2^24 - 10.
    const std::uint64_t now = std::uint64_t{kWrap} * kMicrosPerTick + 5 * kMicrosPerTick;
    ASSERT_EQ(clock_ticks(now), 5U);
    PathClock clock;
    clock.on_reply(kWrap - 10, 0, now);
    EXPECT_TRUE(clock.has_min);
    EXPECT_TRUE(clock.has_estimate);
    EXPECT_EQ(clock.samples[0].v, 15U);
    EXPECT_EQ(clock.probe_value(), 15U);
}

TEST(PathClock, WindowedMinimumFollowsItsRules)
{
    PathClock clock;
    EXPECT_EQ(clock.probe_value(), 0U) << "no minimum before the first reply";
    const std::uint64_t t0 = 50 * kSecond;
    using Samples = std::array<ClockSample, 3>;
    struct Step
    {
        std::uint64_t at;
        std::uint32_t rtt;
        Samples expected;
        const char* rule;
    };
    const std::uint64_t t = t0;
    const Step steps[] = {
        {t, 100, Samples{{{t, 100}, {t, 100}, {t, 100}}}, "the first reply sets all three"},
        {t + 1 * kSecond, 120, Samples{{{t, 100}, {t, 100}, {t, 100}}}, "a larger sample is left out"},
        {t + 2 * kSecond, 100,
         Samples{{{t + 2 * kSecond, 100}, {t + 2 * kSecond, 100}, {t + 2 * kSecond, 100}}},
         "a sample equal to the minimum resets all three"},
        {t + 5 * kSecond, 150,
         Samples{{{t + 2 * kSecond, 100}, {t + 5 * kSecond, 150}, {t + 5 * kSecond, 150}}},
         "W/4: the second sample equal to the minimum for over 2.5 s is replaced"},
        {t + 8 * kSecond, 200,
         Samples{{{t + 2 * kSecond, 100}, {t + 5 * kSecond, 150}, {t + 5 * kSecond, 150}}},
         "within W/2 the third stays"},
        {t + 11 * kSecond, 200,
         Samples{{{t + 2 * kSecond, 100}, {t + 5 * kSecond, 150}, {t + 11 * kSecond, 200}}},
         "W/2: the third equal to the second for over 5 s is replaced"},
        {t + 12'500'000, 260,
         Samples{{{t + 5 * kSecond, 150}, {t + 11 * kSecond, 200}, {t + 12'500'000, 260}}},
         "after 10 s the minimum moves up to the next remembered sample"},
        {t + 30 * kSecond, 400,
         Samples{{{t + 30 * kSecond, 400}, {t + 30 * kSecond, 400}, {t + 30 * kSecond, 400}}},
         "nothing heard for over 10 s: all three restart"},
    };
    for (const auto& step : steps) {
        reply_after(clock, step.at, step.rtt);
        EXPECT_EQ(clock.samples, step.expected) << step.rule;
        EXPECT_EQ(clock.probe_value(), step.expected[0].v) << step.rule;
    }
}

TEST(PathClock, OffsetAndBoundFromTheMinimum)
{
    struct Case
    {
        std::uint32_t min;
        std::uint32_t server_value;
        std::int64_t offset_us;
        std::uint32_t bound_us;
    };
    const Case cases[] = {
        {10, 7, -16, 64}, // -3 ticks halve down to -2
        {10, 13, 8, 88},  // 3 ticks halve down to 1
        {10, 10, 0, 80},
        {0, (1U << 23) - 2, ((1 << 23) - 2) / 2 * 8, ((1U << 23) - 2) / 2 * 8},
        {2, (1U << 23) - 2, ((1 << 23) - 4) / 2 * 8, 0}, // a sum of 2^23 or more gives no bound
        {100, kWrap - 100, -100 * 8, 0},           // the sum wraps to 0: -200 ticks as a signed 24-bit value
        {100, 0xFF000000U | 150, 25 * 8, 125 * 8}, // only the low 24 bits take part
    };
    for (const auto& c : cases) {
        PathClock clock;
        reply_after(clock, 77 * kSecond, c.min, c.server_value);
        ASSERT_EQ(clock.samples[0].v, c.min);
        EXPECT_EQ(clock.offset_us, c.offset_us) << c.min << " " << c.server_value;
        EXPECT_EQ(clock.bound_us, c.bound_us) << c.min << " " << c.server_value;
        EXPECT_EQ(clock.last_server_value, c.server_value);
    }
}

TEST(PathClock, AnEchoLaterThanNowResetsTheFilterToANearWrapSample)
{
    PathClock clock;
    const std::uint64_t now = 20 * kSecond;
    reply_after(clock, now, 100);
    clock.on_reply(clock_ticks(now + kMicrosPerTick) + 9, 0, now + kMicrosPerTick);
    EXPECT_EQ(clock.samples[0].v, kWrap - 9) << "circularly below the minimum of 100";
    EXPECT_EQ(clock.samples[2].v, kWrap - 9);
}

TEST(ClockDatagrams, ProbeAndReplyLayout)
{
    EXPECT_EQ(build_clock_probe(0x00ABCDEF, 0x00123456),
              (std::array<std::uint8_t, 9>{0x00, 0xEF, 0xCD, 0xAB, 0x00, 0x56, 0x34, 0x12, 0x00}));
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        bool reply;
    };
    const Case cases[] = {
        {{0x00, 1, 2, 3, 4, 5, 6, 7}, false},          // 8 bytes
        {{0x00, 1, 2, 3, 0x7F, 5, 6, 7, 8}, true},     // 9 bytes
        {{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true}, // the tail is ignored
        {{0x01, 1, 2, 3, 4, 5, 6, 7, 8}, false},       {{}, false},
    };
    for (const auto& c : cases) {
        const auto reply = parse_clock_reply(c.bytes);
        EXPECT_EQ(reply.has_value(), c.reply) << c.bytes.size();
        if (reply) {
            EXPECT_EQ(reply->echo_ticks, 0x030201U) << "only the low 24 bits of the echo";
            EXPECT_EQ(reply->server_value, 0x08070605U);
        }
    }
}

TEST(ClientClock, CountsFromItsFirstRead)
{
    io::ManualClock timer;
    timer.advance(5s);
    ClientClock clock(timer);
    EXPECT_EQ(clock.client_clock_micros(), 0U);
    timer.advance(1500us);
    EXPECT_EQ(clock.client_clock_micros(), 1500U);
}

struct ProbeTest : ::testing::Test
{
    asio::io_context io;
    io::ManualClock timer;
    ClientClock client{timer};
    std::shared_ptr<test::FakePathLink> link = std::make_shared<test::FakePathLink>(io);
    std::shared_ptr<PathClock> clock = std::make_shared<PathClock>();
    bool ended = false;

    void start()
    {
        client.client_clock_micros();
        asio::co_spawn(io, run_path_clock_probe(link, clock, timer, client),
                       [this](std::exception_ptr) { ended = true; });
        io.poll();
    }
    void advance(std::chrono::microseconds by)
    {
        timer.advance(by);
        io.restart();
        io.poll();
    }
};

TEST_F(ProbeTest, FirstAtOnceThenEvery50MsCarryingTheMinimum)
{
    start();
    ASSERT_EQ(link->sent.size(), 1U) << "the first probe goes out at once";
    EXPECT_EQ(link->sent[0], (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0})) << "0 before a reply";
    advance(49ms);
    EXPECT_EQ(link->sent.size(), 1U);
    clock->samples[0].v = 0x00BEEF;
    clock->has_min = true;
    advance(1ms);
    ASSERT_EQ(link->sent.size(), 2U);
    const auto ticks = clock_ticks(50'000);
    EXPECT_EQ(link->sent[1], (std::vector<std::uint8_t>{0, std::uint8_t(ticks), std::uint8_t(ticks >> 8),
                                                        std::uint8_t(ticks >> 16), 0, 0xEF, 0xBE, 0, 0}));

    // Held up 200 ms past the next tick: the four missed ticks go out in a row, on the 50 ms grid.
    advance(250ms);
    EXPECT_EQ(link->sent.size(), 7U);
    advance(49ms);
    EXPECT_EQ(link->sent.size(), 7U);
    advance(1ms);
    EXPECT_EQ(link->sent.size(), 8U);
    for (const auto& probe : link->sent) {
        ASSERT_EQ(probe.size(), 9U);
        EXPECT_EQ(probe[4], 0) << "24-bit ticks in a 32-bit field";
        EXPECT_EQ(probe[8], 0);
    }
    EXPECT_FALSE(ended);
}

TEST_F(ProbeTest, EndsQuietlyOnAFailedSend)
{
    start();
    ASSERT_EQ(link->sent.size(), 1U);
    link->fail_sends = true;
    advance(50ms);
    EXPECT_TRUE(ended);
    link->fail_sends = false;
    advance(500ms);
    EXPECT_EQ(link->sent.size(), 1U) << "nothing is retried";
    EXPECT_EQ(timer.sleepers(), 0U);
}

} // namespace
} // namespace qm::sharing
