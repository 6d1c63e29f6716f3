// The overview image: column frames, the drawn span, rounding, the loudest frame's colour.
#include "waveform/overview.hpp"

#include "waveform_fixtures.hpp"

#include <gtest/gtest.h>

#include <QColor>

namespace qm::waveform::test {
namespace {

// A mono waveform of `length` frames, silent but for `loud` frames at (-127, 127).
WaveformData mono(std::int32_t length, std::vector<std::int32_t> loud = {})
{
    WaveformData w;
    w.channels = 1;
    w.length = length;
    w.sample_rate = 44100;
    w.samples_per_pixel = 441;
    w.peaks.assign(static_cast<std::size_t>(2 * length), 0);
    w.colours.assign(static_cast<std::size_t>(length), kDefaultFrameColour);
    for (auto j : loud) {
        w.peaks[2 * j] = -127;
        w.peaks[2 * j + 1] = 127;
    }
    return w;
}

// The painted rows of column x as (first, last); (-1, -1) when none.
std::pair<int, int> painted_rows(const QImage& image, int x)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y).alpha() != 0) {
            EXPECT_EQ(image.pixelColor(x, y).alpha(), 255);
            if (last != -1 && last != y - 1) {
                ADD_FAILURE() << "a gap in column " << x;
            }
            first = first == -1 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

TEST(WaveformOverview, ColumnsCoverTheirFrames)
{
    // Frame 15 is the only loud one: at 100 px it lies in column 1 (frames 10-19), at 2,000 px it
    // covers columns 30 and 31.
    const auto w = mono(1000, {15});
    const auto narrow = render_overview(w, 100, 64);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->format(), QImage::Format_RGBA8888);
    EXPECT_EQ(painted_rows(*narrow, 0), std::pair(32, 32));
    EXPECT_EQ(painted_rows(*narrow, 1), std::pair(3, 61));
    EXPECT_EQ(painted_rows(*narrow, 2), std::pair(32, 32));
    const auto wide = render_overview(w, 2000, 64);
    ASSERT_TRUE(wide);
    for (int x : {29, 32}) {
        EXPECT_EQ(painted_rows(*wide, x), std::pair(32, 32)) << x;
    }
    for (int x : {30, 31}) {
        EXPECT_EQ(painted_rows(*wide, x), std::pair(3, 61)) << x;
    }
}

TEST(WaveformOverview, SpanRowsAndRounding)
{
    struct Case
    {
        std::int8_t low;
        std::int8_t high;
        int height;
        std::pair<int, int> rows;
    };
    const std::vector<Case> cases{
        {0, 0, 64, {32, 32}},      // silence: the centre row only
        {-127, 127, 64, {3, 61}},  // 0.04 h = 2.56 and 0.96 h = 61.44
        {-127, 127, 100, {4, 96}}, // exactly 4 and 96
        {-127, 127, 1, {0, 0}},    // capped at the last row
        {20, 40, 64, {23, 32}},    // the span always reaches the centre
        {-40, -20, 64, {32, 41}},
    };
    for (const auto& c : cases) {
        auto w = mono(1);
        w.peaks = {c.low, c.high};
        const auto image = render_overview(w, 1, c.height);
        ASSERT_TRUE(image);
        EXPECT_EQ(painted_rows(*image, 0), c.rows) << int(c.low) << " " << int(c.high) << " h " << c.height;
    }
    // A centre that falls on a half rounds away from zero: height 3 puts it at 1.5, row 2.
    const auto odd = render_overview(mono(1), 1, 3);
    EXPECT_EQ(painted_rows(*odd, 0), std::pair(2, 2));
}

TEST(WaveformOverview, LoudestFrameColourLaterWinsATie)
{
    auto w = mono(3);
    w.peaks = {-50, 30, 0, 10, -10, 50};
    w.colours = {{1, 0, 0}, {0, 0, 1}, {1.2f, -0.1f, 0.5f}};
    const auto image = render_overview(w, 1, 64);
    ASSERT_TRUE(image);
    const QColor c = image->pixelColor(0, 32);
    EXPECT_EQ((std::array{c.red(), c.green(), c.blue(), c.alpha()}), (std::array{255, 0, 127, 255}));

    // A frame beyond the colour list paints green; the background stays transparent.
    w.colours.resize(2);
    const auto green = render_overview(w, 1, 64);
    EXPECT_EQ(green->pixelColor(0, 32), QColor(0, 255, 0, 255));
    EXPECT_EQ(green->pixelColor(0, 0), QColor(0, 0, 0, 0));
}

TEST(WaveformOverview, StereoIsMixedAndShortPeakDataStops)
{
    WaveformData w;
    w.channels = 2;
    w.length = 2;
    w.peaks = {-127, 127, -127, 127, -127}; // the second frame is cut short
    w.colours = {kDefaultFrameColour, kDefaultFrameColour};
    const auto image = render_overview(w, 2, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(painted_rows(*image, 0), std::pair(3, 61));
    EXPECT_EQ(painted_rows(*image, 1), std::pair(32, 47)); // low -127/2 = -63, high 0
}

TEST(WaveformOverview, NothingToDraw)
{
    EXPECT_FALSE(render_overview(mono(0), 10, 10));
    EXPECT_FALSE(render_overview(mono(10), 0, 10));
    EXPECT_FALSE(render_overview(mono(10), 10, 0));
}

} // namespace
} // namespace qm::waveform::test
