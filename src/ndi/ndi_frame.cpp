// Each deck's texts and the video frame record's numbers.
#include "ndi/ndi_frame.hpp"

#include "util/timecode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::ndi {

namespace {

// Turns live deck state and frame settings into what a frame carries: refresh_ndi_decks writes
// positions and texts into the renderer, and ndi_video_frame fills the record that describes the
// pixels. The frame rate and timecode go through saturating_round, which settles NaN and
// out-of-range values before the cast, because casting such a double to an integer is undefined.
template <typename Int> Int saturating_round(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    // The bounds as doubles: the upper one rounds up to 2^31 or 2^63, which no longer fits.
    if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(rounded);
}

} // namespace

double ndi_text_rate(double timecode_rate)
{
    // Below one frame a second the frames field would have no divisor.
    return timecode_rate >= 1.0 ? timecode_rate : 30.0;
}

std::string ndi_offset_text(double offset_seconds, double rate)
{
    // At 30 frames a second the limit is 1/30, about 0.033 s: an offset of 0.02 gives no text,
    // 0.04 gives a timecode. A rate of 0 counts as 1 here, which avoids dividing by zero.
    if (std::fabs(offset_seconds) < 1.0 / std::max(rate, 1.0)) {
        return {};
    }
    return format_timecode_text(offset_seconds, rate);
}

std::uint8_t ndi_lane_count(std::uint8_t deck_count)
{
    if (deck_count == 0) {
        return 1;
    }
    return deck_count > kNdiDecks ? static_cast<std::uint8_t>(kNdiDecks) : deck_count;
}

void refresh_ndi_decks(NdiRenderer& renderer, const feed::LiveView& live,
                       const std::array<NdiTrackText, kNdiDecks>& tracks)
{
    const double rate = ndi_text_rate(live.configuration().frame_rate);
    const std::uint8_t live_deck = live.live().live_deck;
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        const feed::DeckNumbers numbers = live.deck_numbers(k);
        renderer.target_position[k] = numbers.position;
        NdiDeckTexts& texts = renderer.texts[k];
        texts.title = tracks[k].title;
        texts.artist = tracks[k].artist;
        texts.offset_text = ndi_offset_text(numbers.offset, rate);
        texts.position_text = format_timecode_text(numbers.position, rate);
        texts.bpm = static_cast<float>(numbers.bpm);
        // Live deck 3 marks slot k = 2, and 0 marks none.
        texts.is_live = live_deck != 0 && live_deck - 1u == k;
        texts.beat_in_bar = numbers.beat;
    }
}

std::int32_t ndi_frame_rate_numerator(double frames_per_second)
{
    return saturating_round<std::int32_t>(frames_per_second * 1000.0);
}

std::int64_t ndi_timecode(double seconds)
{
    return saturating_round<std::int64_t>(seconds * 10'000'000.0);
}

NdiVideoFrameRecord ndi_video_frame(int width, int height, double frames_per_second, double timecode_seconds,
                                    std::uint8_t* pixels)
{
    NdiVideoFrameRecord frame;
    frame.xres = width;
    frame.yres = height;
    frame.fourcc = kFourCcRgba;
    // The rate goes out as a fraction over 1000: 29.97 becomes 29970 / 1000.
    frame.frame_rate_n = ndi_frame_rate_numerator(frames_per_second);
    frame.frame_rate_d = 1000;
    frame.picture_aspect_ratio = 16.0f / 9.0f;
    frame.frame_format_type = kFrameFormatProgressive;
    frame.timecode = ndi_timecode(timecode_seconds);
    // The record only points at the pixels, so they must stay alive as long as it is used.
    frame.p_data = pixels;
    // Rows have no padding: 1920 pixels take 7680 bytes.
    frame.line_stride_in_bytes = width * 4;
    frame.p_metadata = nullptr;
    frame.timestamp = 0;
    return frame;
}

} // namespace qm::ndi
