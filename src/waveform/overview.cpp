// The overview image: one pass over the peaks, one write per painted pixel.
#include "waveform/overview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qm::waveform {

namespace {

// Clamping comes first because converting a float outside the byte's range is undefined. The cast
// then truncates: 0.5 gives 127.5 and is stored as 127, and only 1.0 or more reaches 255.
std::uint8_t channel_byte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

} // namespace

// Gives each column a run of frames and paints one vertical bar from the run's highest peak to its
// lowest, in the colour of its loudest frame. Pixels outside the bars stay transparent.
std::optional<QImage> render_overview(const WaveformData& waveform, int width, int height)
{
    if (waveform.length <= 0 || width < 1 || height < 1) {
        return std::nullopt;
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);

    const auto length = static_cast<std::uint64_t>(waveform.length);
    const auto columns = static_cast<std::uint64_t>(width);
    const std::size_t channels = static_cast<std::size_t>(std::max(waveform.channels, 1));
    const float centre = static_cast<float>(height) * 0.5f;
    // At height 100 the centre is 50 and the amplitude 46, so peak 127 lands on row 4 and -127 on
    // row 96.
    const float amplitude = 0.92f * static_cast<float>(height) * 0.5f;
    const long last_row = height - 1;
    const auto row_of = [&](int peak) {
        const float y = centre - static_cast<float>(peak) / 127.0f * amplitude;
        // The clamp matters for tiny images: at height 1, peak 0 gives y = 0.5, which rounds to
        // row 1, past the only row.
        return std::clamp(static_cast<long>(std::lround(y)), 0L, last_row);
    };

    std::uint8_t* const bits = image.bits();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    const std::span<const std::int8_t> peaks(waveform.peaks);
    for (std::uint64_t x = 0; x < columns; ++x) {
        const std::uint64_t j0 = x * length / columns;
        // Neighbouring runs meet without gaps: 10 frames over 4 columns give 0-2, 2-5, 5-7 and
        // 7-10, ends excluded. With fewer frames than columns, j0 + 1 keeps a run from being
        // empty, so a frame repeats across columns.
        const std::uint64_t j1 = std::min(std::max((x + 1) * length / columns, j0 + 1), length);
        // Starting both at 0 makes every bar touch the centre row, so a silent column still paints
        // one pixel there.
        int lowest = 0;
        int highest = 0;
        // Below any real loudness, so even a silent first frame replaces it.
        int loudest = -1;
        std::uint64_t loudest_frame = j0;
        with_channel_count(channels, [&](auto count) {
            for (std::uint64_t j = j0; j < j1; ++j) {
                const PeakPair pair = mixed_frame(peaks, count, static_cast<std::size_t>(j));
                lowest = std::min(lowest, pair.low);
                highest = std::max(highest, pair.high);
                const int loudness = std::max(std::abs(pair.low), std::abs(pair.high));
                if (loudness >= loudest) { // a later frame wins a tie
                    loudest = loudness;
                    loudest_frame = j;
                }
            }
        });
        const Rgb colour =
            loudest_frame < waveform.colours.size() ? waveform.colours[loudest_frame] : kDefaultFrameColour;
        // Rows are rounded half away from zero; high peaks go up.
        const long y1 = row_of(highest);
        const long y2 = row_of(lowest);
        const std::uint8_t r = channel_byte(colour[0]);
        const std::uint8_t g = channel_byte(colour[1]);
        const std::uint8_t b = channel_byte(colour[2]);
        for (long y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
            std::uint8_t* pixel = bits + static_cast<std::size_t>(y) * stride + 4 * x;
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 255;
        }
    }
    return image;
}

} // namespace qm::waveform
