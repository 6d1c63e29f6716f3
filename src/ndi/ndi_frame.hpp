// What one NDI frame is made of: the renderer's state, each deck's texts from the live state, and the
// numbers of the video frame record.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/live/live_view.hpp"
#include "ndi/ndi_runtime.hpp"
#include "waveform/cache_files.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::ndi {

inline constexpr std::size_t kNdiDecks = 6;

// One deck's info panel texts and numbers, refreshed from the live state on every pass.
struct NdiDeckTexts
{
    std::string title;
    std::string artist;
    std::string offset_text;
    std::string position_text;
    float bpm = 0.0f;
    bool is_live = false;
    std::uint8_t beat_in_bar = 0;

    bool operator==(const NdiDeckTexts&) const = default;
};

// A deck's title and artist as the controller last posted them.
struct NdiTrackText
{
    std::string title;
    std::string artist;
};

// A line list (two vertices a segment) that is replaced whole, never changed: the GL target uploads a
// list when the pointer it holds changes.
using NdiLines = std::shared_ptr<const std::vector<waveform::WaveformVertex>>;

// One deck's slot: its track's waveform, beat grid and cues as last loaded, with their line lists.
struct NdiDeck
{
    // The loaded .rwf; none when the deck has none or its last load failed. Its line list is built
    // into the GL target's buffer from it (waveform_vertex_count vertices).
    std::shared_ptr<const waveform::WaveformData> waveform;
    std::uint32_t waveform_vertex_count = 0;
    std::vector<feed::BeatgridMarker> markers;
    std::vector<feed::BrvCue> cues;
    NdiLines beat_vertices; // four a beat; none without a waveform
    NdiLines cue_vertices;  // two a cue; none without a waveform

    bool has_waveform() const { return waveform != nullptr; }
};

// The renderer's state that the thread sets and the frame is drawn from.
struct NdiRenderer
{
    int width = 1920;
    int height = 1080;
    bool full_ui = true;
    std::uint8_t deck_count = 4;
    float window_seconds = 4.0f;
    std::array<float, kNdiDecks> zoom{60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f};
    std::array<double, kNdiDecks> target_position{};
    std::array<double, kNdiDecks> shown_position{};
    std::array<NdiDeckTexts, kNdiDecks> texts{};
    std::array<NdiDeck, kNdiDecks> decks{};
};

// The rate the texts count frames at: the timecode rate, or 30 below 1 frame a second.
double ndi_text_rate(double timecode_rate);

// Empty while the offset is under one frame either way, else its timecode text.
std::string ndi_offset_text(double offset_seconds, double rate);

// Lanes drawn for a deck count: 0 draws one, more than six draw six.
std::uint8_t ndi_lane_count(std::uint8_t deck_count);

// The six decks' positions and texts from the live state (the live deck is 1-based, 0 for none).
void refresh_ndi_decks(NdiRenderer& renderer, const feed::LiveView& live,
                       const std::array<NdiTrackText, kNdiDecks>& tracks);

// frames_per_second x 1000, rounded half away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t ndi_frame_rate_numerator(double frames_per_second);

// seconds in 100 ns units, rounded half away from zero, saturated to 64 bits; NaN gives 0.
std::int64_t ndi_timecode(double seconds);

// The video frame record of `pixels` (width x height RGBA, top row first).
NdiVideoFrameRecord ndi_video_frame(int width, int height, double frames_per_second, double timecode_seconds,
                                    std::uint8_t* pixels);

} // namespace qm::ndi
