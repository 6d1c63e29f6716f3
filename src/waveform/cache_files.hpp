// The waveform (.rwf) and beat-grid (.bg) cache files: reading, checks, mix-down, lines and beats.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/codec/rwf_layout.hpp"
#include "util/result.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace qm::waveform {

using Rgb = std::array<float, 3>;
using Rgba = std::array<float, 4>;

inline constexpr Rgb kDefaultFrameColour{0.0f, 1.0f, 0.0f};
using feed::kRwfHeaderSize;
inline constexpr std::size_t kMaxBeats = 20000;

// One loaded .rwf file: the header values the view uses, every channel's peaks and a colour per frame.
struct WaveformData
{
    // Frame by frame, channel by channel, a (low, high) pair on the scale -127..127.
    std::vector<std::int8_t> peaks;
    std::vector<Rgb> colours; // one per frame; green where the file gives none
    std::int32_t channels = 0;
    std::int32_t sample_rate = 0;
    std::int32_t samples_per_pixel = 0;
    std::int32_t length = 0; // peak frames

    // Peak frames per second of audio.
    float pps() const;
};

// A (low, high) pair of one frame.
struct PeakPair
{
    int low = 0;
    int high = 0;
};

// x, y in normalised device coordinates and an RGBA colour: 24 bytes, the GPU's line layout.
struct WaveformVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(WaveformVertex) == 24);

// A tick corner: side -1 left, +1 right, widened by the vertex shader after zooming: 28 bytes.
struct BeatTickVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float side = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(BeatTickVertex) == 28);

struct BeatEntry
{
    float time = 0.0f; // seconds
    bool terminal = false;
    std::uint32_t number = 0; // counted from 0 at the first marker

    bool operator==(const BeatEntry&) const = default;
};

// Thread-safe: yes for everything below (pure functions of their input, apart from the file reads).

// Checks and takes apart a whole .rwf file: "File too small", "Invalid waveform length: {}",
// "Invalid channel count: {}", "File too small for peak data", in that order. Sizes are worked out in
// 64 bits, so header words up to 0x7fffffff cannot wrap past the size checks. A colour block that is
// absent or malformed leaves the frames green.
Result<WaveformData> parse_rwf(std::span<const std::uint8_t> bytes);

// Frame `frame`'s pair averaged over `channels` (at least 1), truncating towards zero; the sums stop
// at the end of `peaks`. Inline: the loops over every frame call it with a constant channel count.
template <class Count>
PeakPair mixed_frame(std::span<const std::int8_t> peaks, Count channels, std::size_t frame)
{
    const std::size_t per_frame = std::size_t(channels) * 2;
    const std::size_t begin = frame * per_frame;
    if (begin + per_frame <= peaks.size()) {
        int low = 0;
        int high = 0;
        for (std::size_t i = begin; i < begin + per_frame; i += 2) {
            low += peaks[i];
            high += peaks[i + 1];
        }
        return {low / int(channels), high / int(channels)};
    }
    const std::size_t end = std::min(begin + per_frame, peaks.size());
    int low = 0;
    int high = 0;
    for (std::size_t i = begin; i < end; i += 2) {
        low += peaks[i];
        high += i + 1 < end ? peaks[i + 1] : 0;
    }
    return {low / int(channels), high / int(channels)};
}

// Calls f(count) with the channel count as a compile-time constant for mono and stereo files, so
// averaging over the channels divides by a constant.
template <class F> void with_channel_count(std::size_t channels, F&& f)
{
    switch (channels) {
    case 1:
        f(std::integral_constant<std::size_t, 1>{});
        break;
    case 2:
        f(std::integral_constant<std::size_t, 2>{});
        break;
    default:
        f(channels);
        break;
    }
}

// One (low, high) pair per frame: the channels averaged, one channel as it is.
std::vector<PeakPair> mix_down(const WaveformData& waveform);

// The line list of the view: per frame its vertical line, then the lines that join its top and bottom
// to the next frame's; 6 x (frames - 1) + 2 vertices, none for fewer than two frames (nothing to span).
std::vector<WaveformVertex> build_line_vertices(std::span<const PeakPair> frames,
                                                std::span<const Rgb> colours);
// The same list written into `out`, which holds line_vertex_count(frames.size()) vertices (a GPU
// buffer's mapped memory, so that the list never sits in memory twice).
void build_line_vertices_into(std::span<WaveformVertex> out, std::span<const PeakPair> frames,
                              std::span<const Rgb> colours);
// How many vertices the line list of `frames` peak frames has.
std::size_t line_vertex_count(std::size_t frames);
// The line list of a loaded waveform: its frames mixed down, then build_line_vertices.
std::vector<WaveformVertex> line_vertices(const WaveformData& waveform);

// The markers expanded into beats up to `duration` seconds (frames / pps), at most kMaxBeats; beat
// counts and numbers saturate at 2^32 - 1.
std::vector<BeatEntry> expand_beats(std::span<const feed::BeatgridMarker> markers, float duration);

// Appends one zero-width tick (two triangles, six vertices) from y0 to y1 at x.
void push_beat_line_quad(std::vector<BeatTickVertex>& vertices, const Rgba& colour, float x, float y0,
                         float y1);

// The window view's ticks: 12 vertices a beat, a top and a bottom tick, red on terminal beats, white
// on downbeats, blue otherwise.
std::vector<BeatTickVertex> build_tick_vertices(std::span<const BeatEntry> beats, float pps,
                                                std::int32_t length);

// The waveform's length in seconds; none when the sample rate or samples per pixel is not positive.
std::optional<double> duration_secs(const WaveformData& waveform);

// cache/<key>.<extension> under the cache folder.
// Whether a cached .rwf file is there and passes the header and size checks, without reading its
// peaks. A file that fails them is removed (see feed::discard_broken_cache_file). Thread-safe: yes.
Result<void> check_cached_waveform_file(const std::filesystem::path& path);

std::filesystem::path cache_file(const std::filesystem::path& cache_dir, const std::string& key,
                                 const char* extension);

// The whole file, or the file system's error.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// The markers of the key's .bg file: empty without a cache folder or when the file cannot be read
// (silently), and empty with an ERROR "Failed to decode beatgrid {path}: {error}" when it does not decode
// (the file is then removed).
std::vector<feed::BeatgridMarker> read_beatgrid_markers(const std::optional<std::filesystem::path>& cache_dir,
                                                        const std::string& key);

// The markers of the .bg file at `path` in file order, or the decoder's error; none when the file cannot
// be read. Nothing is logged or removed: the caller says what failed.
Result<std::vector<feed::BeatgridMarker>> decode_beatgrid_file(const std::filesystem::path& path);
// The cues of the .cues file at `path` in file order, or the decoder's error; none when the file cannot
// be read. Nothing is logged or removed.
Result<std::vector<feed::BrvCue>> decode_cues_file(const std::filesystem::path& path);

} // namespace qm::waveform
