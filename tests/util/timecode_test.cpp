// Timecode text: formatting, parsing, the 29.97 label rule and round trips.
#include "util/timecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qm {
namespace {

constexpr double kRates[] = {24.0, 25.0, 29.97, 30.0};

struct FormatCase
{
    double seconds;
    double rate;
    const char* text;
};

TEST(FormatTimecodeText, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {3723.5, 25, "01:02:03:13"}, // 93,087.5 frames round up
        {0.02, 25, "00:00:00:01"},   // half a frame rounds up
        {0.0, 30, "00:00:00:00"},
        {-3.0, 30, "00:00:00:00"},
        {nan, 25, "00:00:00:00"},
        {-inf, 25, "00:00:00:00"},
        {360000.0, 24, "100:00:00:00"}, // fields are never cut to two digits
        {3600.0, 29.97, "00:59:56:12"}, // one real hour at 29.97 non-drop
        {60.0, 29.97, "00:00:59:28"},   // 1798 frames
        {1800.0 / 29.97, 29.97, "00:01:00:00"},
        {1799.0 / 29.97, 29.97, "00:00:59:29"},
        {59.99, 30, "00:01:00:00"}, // 1799.7 frames round to 1800
        {61.5, 30, "00:01:01:15"},
        {86399.0, 24, "23:59:59:00"},
        {inf, 30, "39768:12:56:15"}, // saturated at 4,294,967,295 frames
        {1e12, 30, "39768:12:56:15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_timecode_text(c.seconds, c.rate), c.text) << c.seconds << " s at " << c.rate;
    }
}

TEST(FormatTimecodeText, NoFieldReachesItsBase)
{
    for (const double rate : kRates) {
        const unsigned base = timecode_label_base(rate);
        // Every frame of the first two hours.
        for (std::uint32_t frame = 0; frame < 2 * 3600 * 30; ++frame) {
            const std::string text = format_timecode_text(frame / rate, rate);
            const unsigned minutes = std::stoul(text.substr(3, 2));
            const unsigned seconds = std::stoul(text.substr(6, 2));
            const unsigned frames = std::stoul(text.substr(9, 2));
            ASSERT_LT(minutes, 60U) << text;
            ASSERT_LT(seconds, 60U) << text;
            ASSERT_LT(frames, base) << text;
        }
    }
}

// Each frame has its own label, and the label reads back to that frame: no label is skipped or shared.
TEST(FormatTimecodeText, EveryFrameReadsBackToItself)
{
    for (const double rate : kRates) {
        for (std::uint32_t frame = 0; frame < 3 * 60 * 30; ++frame) {
            const auto parsed = parse_timecode_text(format_timecode_text(frame / rate, rate), rate);
            ASSERT_TRUE(parsed);
            const double frames = std::round(*parsed * rate);
            ASSERT_EQ(frames, frame) << "rate " << rate;
        }
    }
}

TEST(TimecodeLabelBase, FourRates)
{
    EXPECT_EQ(timecode_label_base(24.0), 24U);
    EXPECT_EQ(timecode_label_base(25.0), 25U);
    EXPECT_EQ(timecode_label_base(29.97), 30U);
    EXPECT_EQ(timecode_label_base(30.0), 30U);
    // A rate that would leave no whole frame per second still formats instead of dividing by zero.
    EXPECT_EQ(timecode_label_base(0.0), 1U);
    EXPECT_EQ(format_timecode_text(10.0, 0.0001), "00:00:00:00");
}

struct ParseCase
{
    const char* text;
    double rate;
    std::optional<double> seconds;
};

TEST(ParseTimecodeText, Table)
{
    const ParseCase cases[] = {
        {"01:02:03:12", 25, 3723.48},
        {"1:2:3:4", 25, 3723.16},
        {"+01:02:03:00", 25, 3723.0},
        {"00:99:00:00", 25, 5940.0}, // fields are not range-checked
        {"00:00:00:99", 25, 3.96},
        {"00:59:56:12", 29.97, 3600.0},
        {"00:01:00:00", 29.97, 1800.0 / 29.97},
        {"100:00:00:00", 24, 360000.0},
        {"4294967295:00:00:00", 30, 4294967295.0 * 3600.0}, // no 32-bit wrap-around
        {"01:02:03", 25, std::nullopt},
        {"01:02:03:04:05", 25, std::nullopt},
        {"01:02:-3:04", 25, std::nullopt},
        {"01:02: 3:04", 25, std::nullopt},
        {"01:02:03 :04", 25, std::nullopt},
        {"01::03:04", 25, std::nullopt},
        {":01:02:03", 25, std::nullopt},
        {"01:02:03:", 25, std::nullopt},
        {"", 25, std::nullopt},
        {":::", 25, std::nullopt},
        {"++1:02:03:04", 25, std::nullopt},
        {"+:02:03:04", 25, std::nullopt},
        {"0x1:02:03:04", 25, std::nullopt},
        {"01:02:03:4a", 25, std::nullopt},
        {"1.5:02:03:04", 25, std::nullopt},
        {"4294967296:00:00:00", 25, std::nullopt}, // above 32 bits
        {"٠١:02:03:04", 25, std::nullopt},         // digits of other scripts
    };
    for (const auto& c : cases) {
        const auto parsed = parse_timecode_text(c.text, c.rate);
        if (!c.seconds) {
            EXPECT_FALSE(parsed) << '"' << c.text << '"';
            continue;
        }
        ASSERT_TRUE(parsed) << '"' << c.text << '"';
        EXPECT_NEAR(*parsed, *c.seconds, 1e-9 * std::max(1.0, *c.seconds)) << '"' << c.text << '"';
    }
}

TEST(TimecodeText, RoundTripStaysWithinOneFrame)
{
    for (const double rate : kRates) {
        // Irregular steps over 0 to 101 hours, so every field and fraction of a frame is visited.
        for (double t = 0.0; t < 101.0 * 3600.0; t += 7.123456789) {
            const std::string text = format_timecode_text(t, rate);
            const auto parsed = parse_timecode_text(text, rate);
            ASSERT_TRUE(parsed) << text;
            ASSERT_LE(std::abs(*parsed - t), 1.0 / rate) << t << " s at " << rate << " gave " << text;
        }
    }
}

} // namespace
} // namespace qm
