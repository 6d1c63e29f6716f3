// Reading and checking the waveform and beat-grid cache files and building their geometry.
#include "waveform/cache_files.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/intake/cache_file.hpp"
#include "logging/log.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace qm::waveform {

namespace {

// Turns cached waveform and beat files into data for drawing. Waveform bytes become signed peaks
// and frame colours, which are mixed down to one pair per frame and laid out as a line list; beat
// markers are expanded into numbered beats, which become tick quads on the same horizontal scale.
// The beat-grid and cue decoders share one whole-file reader, while the cache check reads just the
// header. The cache check and the marker reader hand a file with bad contents to
// feed::discard_broken_cache_file; the decode functions only return the error.
constexpr std::uint32_t kMaxBeatNumber = std::numeric_limits<std::uint32_t>::max();
constexpr Rgba kTerminalTick{1.0f, 0.05f, 0.05f, 1.0f};
constexpr Rgba kDownbeatTick{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Rgba kBeatTick{0.15f, 0.45f, 1.0f, 1.0f};
// Each tick covers 2/15 of the half height at the view's edge.
constexpr float kTickInner = 0.8666667f;

// Assembles a little-endian value byte by byte, so the offset needs no alignment. The caller must
// have checked that four bytes are there.
std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    const auto at = static_cast<std::size_t>(offset);
    const std::uint32_t value = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

// The sum is taken in 64 bits, so it is clamped before it can wrap: 4294967290 + 10 gives
// 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(a) + b, kMaxBeatNumber));
}

// A float beat count as an integer: not a number or negative gives 0, too large the largest count.
std::uint32_t saturated_count(float count)
{
    // Written as a negation because ordering comparisons with NaN are false, which brings NaN here
    // too.
    if (!(count >= 0.0f)) {
        return 0;
    }
    // As a float this constant rounds to 2^32, the first value whose conversion would be
    // undefined.
    if (count >= 4294967295.0f) {
        return kMaxBeatNumber;
    }
    return static_cast<std::uint32_t>(count);
}

} // namespace

// Converts before dividing to keep the fraction: 44100 / 512 gives about 86.13, not 86.
float WaveformData::pps() const
{
    return static_cast<float>(sample_rate) / static_cast<float>(samples_per_pixel);
}

Result<WaveformData> parse_rwf(std::span<const std::uint8_t> bytes)
{
    // Must come first: the peak offsets and sizes used below are taken from its result.
    auto layout = feed::check_rwf_layout(bytes);
    if (!layout) {
        return make_error(layout.error());
    }
    WaveformData out;
    out.channels = layout->channels;
    out.sample_rate = layout->sample_rate;
    out.samples_per_pixel = layout->samples_per_pixel;
    out.length = layout->length;
    const std::uint64_t peaks_end = layout->peaks_end;
    const auto* first = reinterpret_cast<const std::int8_t*>(bytes.data() + kRwfHeaderSize);
    out.peaks.assign(first, first + layout->peak_bytes);

    const auto frames = static_cast<std::size_t>(out.length);
    // Filled with the default first, so frames that the colour block does not reach keep it.
    out.colours.assign(frames, kDefaultFrameColour);
    const std::uint64_t block = peaks_end; // "CLRS", then the count, then the triples
    // The size test guards the tag comparison and the count read after it.
    if (bytes.size() > block + 8 && std::memcmp(bytes.data() + block, "CLRS", 4) == 0) {
        const std::int32_t count = read_i32(bytes, block + 4);
        // A negative count is taken as 0 here, since widening it to unsigned would give a huge
        // number that could wrap the sum.
        const std::uint64_t end = block + 8 + 3 * std::uint64_t(count < 0 ? 0 : count);
        if (count >= 1 && end <= bytes.size()) {
            // Surplus triples are ignored: 10 colours for 8 frames fill 8, and 5 colours fill the
            // first 5.
            const std::size_t shown = std::min(static_cast<std::size_t>(count), frames);
            const std::uint8_t* rgb = bytes.data() + block + 8;
            for (std::size_t i = 0; i < shown; ++i, rgb += 3) {
                out.colours[i] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
            }
        }
    }
    return out;
}

std::vector<PeakPair> mix_down(const WaveformData& waveform)
{
    std::vector<PeakPair> out;
    // Keeps negative values from becoming huge sizes and a zero channel count from reaching the
    // division in mixed_frame.
    if (waveform.length < 1 || waveform.channels < 1) {
        return out;
    }
    const auto frames = static_cast<std::size_t>(waveform.length);
    const auto channels = static_cast<std::size_t>(waveform.channels);
    out.resize(frames);
    with_channel_count(channels, [&](auto count) {
        for (std::size_t i = 0; i < frames; ++i) {
            out[i] = mixed_frame(std::span<const std::int8_t>(waveform.peaks), count, i);
        }
    });
    return out;
}

std::size_t line_vertex_count(std::size_t frames)
{
    // Four frames give 6 * 3 + 2 = 20. The test for fewer than two also keeps frames - 1 from
    // wrapping at 0.
    return frames < 2 ? 0 : 6 * (frames - 1) + 2;
}

std::vector<WaveformVertex> build_line_vertices(std::span<const PeakPair> frames,
                                                std::span<const Rgb> colours)
{
    std::vector<WaveformVertex> out(line_vertex_count(frames.size()));
    build_line_vertices_into(out, frames, colours);
    return out;
}

std::vector<WaveformVertex> line_vertices(const WaveformData& waveform)
{
    const auto frames = mix_down(waveform);
    return build_line_vertices(frames, waveform.colours);
}

void build_line_vertices_into(std::span<WaveformVertex> out, std::span<const PeakPair> frames,
                              std::span<const Rgb> colours)
{
    const std::size_t n = frames.size();
    // A buffer that is too small is left untouched rather than partly filled.
    if (n < 2 || out.size() < line_vertex_count(n)) {
        return;
    }
    WaveformVertex* v = out.data();
    const float last = static_cast<float>(n - 1);
    // Spreads the frames from -1 to 1: of five frames, the second lands at 2 * 1 / 4 - 1 = -0.5.
    // At least two frames are needed for a non-zero divisor.
    const auto x_of = [last](std::size_t i) { return 2.0f * static_cast<float>(i) / last - 1.0f; };
    // The sign is flipped: a peak of 127 lands at -0.9 and -127 at 0.9, which leaves a margin at
    // both edges.
    const auto y_of = [](int s) { return -static_cast<float>(s) / 127.0f * 0.9f; };
    const auto colour_of = [&](std::size_t i) {
        return i < colours.size() ? colours[i] : kDefaultFrameColour;
    };
    float x = x_of(0);
    Rgb c = colour_of(0);
    float low = y_of(frames[0].low);
    float high = y_of(frames[0].high);
    for (std::size_t i = 0;; ++i) {
        *v++ = {x, low, c[0], c[1], c[2], 1.0f};
        *v++ = {x, high, c[0], c[1], c[2], 1.0f};
        // The last frame gets only its vertical line, and leaving here keeps i + 1 inside the
        // frames.
        if (i + 1 == n) {
            break;
        }
        const float next_x = x_of(i + 1);
        const Rgb next_c = colour_of(i + 1);
        const float next_low = y_of(frames[i + 1].low);
        const float next_high = y_of(frames[i + 1].high);
        *v++ = {x, high, c[0], c[1], c[2], 1.0f};
        *v++ = {next_x, next_high, next_c[0], next_c[1], next_c[2], 1.0f};
        *v++ = {x, low, c[0], c[1], c[2], 1.0f};
        *v++ = {next_x, next_low, next_c[0], next_c[1], next_c[2], 1.0f};
        // Carried over so that each frame's position and colour are worked out once.
        x = next_x;
        c = next_c;
        low = next_low;
        high = next_high;
    }
}

// Each marker is a beat itself, and the gap after it is filled with evenly spaced ones. A marker
// at 1.0 s with 4 beats to the next at 3.0 s gives a step of 0.5: beats at 1.0, 1.5, 2.0 and 2.5,
// and the next marker's number is 4 higher.
std::vector<BeatEntry> expand_beats(std::span<const feed::BeatgridMarker> markers, float duration)
{
    std::vector<BeatEntry> beats;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < markers.size() && beats.size() < kMaxBeats; ++i) {
        const auto& marker = markers[i];
        beats.push_back({marker.position, marker.terminal, n});
        if (beats.size() >= kMaxBeats) {
            break;
        }
        std::uint32_t count = 0;
        float step = 0.0f;
        if (i + 1 < markers.size()) {
            const float next = markers[i + 1].position;
            // If the next marker is not later, count stays 0: nothing is filled in and the next
            // marker repeats this number.
            if (next > marker.position) {
                // At least 1, since the step is divided by it.
                count = std::max<std::uint32_t>(marker.beats_to_next, 1);
                step = (next - marker.position) / static_cast<float>(count);
            }
        } else if (marker.bpm > 0.0f) {
            step = 60.0f / marker.bpm;
            // From 0 s at 120 bpm with a duration of 10 s, the step is 0.5 and the count 20, so
            // the last beat is at 9.5 s. A marker beyond the duration gives a negative quotient
            // and so a count of 0.
            count = saturated_count(std::floor((duration - marker.position) / step));
        } else {
            break;
        }
        if (step > 0.0f && count >= 2) {
            for (std::uint32_t m = 1; m < count; ++m) {
                // Measured from the marker instead of adding up steps, so rounding errors do not
                // accumulate.
                const float time = marker.position + static_cast<float>(m) * step;
                if (time > duration) {
                    break;
                }
                beats.push_back({time, false, saturating_add(n, m)});
                if (beats.size() >= kMaxBeats) {
                    return beats;
                }
            }
        }
        n = saturating_add(n, count);
    }
    return beats;
}

// Corners on both sides share the same x and differ only in side, so the quad has no area until it
// is widened. The two triangles share the diagonal from (y0, -1) to (y1, 1).
void push_beat_line_quad(std::vector<BeatTickVertex>& vertices, const Rgba& colour, float x, float y0,
                         float y1)
{
    const auto& [r, g, b, a] = colour;
    vertices.push_back({x, y0, -1.0f, r, g, b, a});
    vertices.push_back({x, y0, 1.0f, r, g, b, a});
    vertices.push_back({x, y1, 1.0f, r, g, b, a});
    vertices.push_back({x, y0, -1.0f, r, g, b, a});
    vertices.push_back({x, y1, 1.0f, r, g, b, a});
    vertices.push_back({x, y1, -1.0f, r, g, b, a});
}

std::vector<BeatTickVertex> build_tick_vertices(std::span<const BeatEntry> beats, float pps,
                                                std::int32_t length)
{
    std::vector<BeatTickVertex> out;
    // A length of 1 would make the divisor below zero.
    if (length <= 1) {
        return out;
    }
    out.reserve(beats.size() * 12);
    const float last = static_cast<float>(length - 1);
    for (const auto& beat : beats) {
        // Seconds become a frame position, then the -1 to 1 scale of the waveform lines: 5 s at
        // 100 frames a second in 1001 frames gives 500 / 1000 * 2 - 1 = 0.
        const float x = beat.time * pps / last * 2.0f - 1.0f;
        // Terminal wins over the number; otherwise beats 0, 4, 8 and so on are downbeats.
        const Rgba& colour = beat.terminal ? kTerminalTick : beat.number % 4 == 0 ? kDownbeatTick : kBeatTick;
        push_beat_line_quad(out, colour, x, kTickInner, 1.0f);
        push_beat_line_quad(out, colour, x, -1.0f, -kTickInner);
    }
    return out;
}

std::optional<double> duration_secs(const WaveformData& waveform)
{
    if (waveform.sample_rate <= 0 || waveform.samples_per_pixel <= 0) {
        return std::nullopt;
    }
    // Multiplied as doubles, because the product can exceed 32 bits.
    return double(waveform.samples_per_pixel) * double(waveform.length) / double(waveform.sample_rate);
}

std::filesystem::path cache_file(const std::filesystem::path& cache_dir, const std::string& key,
                                 const char* extension)
{
    // Appended as text, so the extension must bring its own dot and a dot within the key is kept.
    return cache_dir / (key + extension);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path)
{
    const auto failure = [&](int error) {
        return make_error(fmt::format("{}: {}", path.string(), std::generic_category().message(error)));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure(errno);
    }
    std::vector<std::uint8_t> data;
    struct stat info
    {
    };
    // Sized from the file's length, then grown should the file have grown since.
    const std::size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? std::size_t(info.st_size) : 0;
    // The spare byte lets the final read report the end of the file without doubling the buffer,
    // and keeps the size above 0, which doubling needs.
    data.resize(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            data.resize(data.size() * 2);
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            // Interrupted by a signal before any data arrived: read again.
            if (errno == EINTR) {
                continue;
            }
            // Saved first, since close may change errno.
            const int error = errno;
            ::close(fd);
            return failure(error);
        }
        if (got == 0) {
            break;
        }
        // A read may return less than asked for; the loop goes on until one returns 0.
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    ::close(fd);
    return data;
}

Result<void> check_cached_waveform_file(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return make_error(std::strerror(errno));
    }
    struct stat st = {};
    std::array<std::uint8_t, kRwfHeaderSize> header{};
    const bool stat_ok = ::fstat(fd, &st) == 0;
    const auto got = stat_ok ? ::pread(fd, header.data(), header.size(), 0) : -1;
    const int read_errno = errno;
    ::close(fd);
    if (!stat_ok || got < 0) {
        return make_error(std::strerror(read_errno));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A short file passes only the bytes that were read, and the size from fstat stands in for
    // reading the peaks.
    auto layout = feed::check_rwf_header(std::span(header.data(), static_cast<std::size_t>(got)), size);
    if (!layout) {
        // Reached only for bad contents; a failed open or read has returned above and leaves the
        // file in place.
        feed::discard_broken_cache_file(path, layout.error());
        return make_error(layout.error());
    }
    return {};
}

std::vector<feed::BeatgridMarker> read_beatgrid_markers(const std::optional<std::filesystem::path>& cache_dir,
                                                        const std::string& key)
{
    if (!cache_dir) {
        return {};
    }
    const auto path = cache_file(*cache_dir, key, ".bg");
    auto markers = decode_beatgrid_file(path);
    // An unreadable file arrives as an empty list, not an error, so only a failed decode gets the
    // file discarded.
    if (!markers) {
        log::logger("waveform")->error("Failed to decode beatgrid {}: {}", path.string(), markers.error());
        feed::discard_broken_cache_file(path, markers.error());
        return {};
    }
    return std::move(markers.value());
}

Result<std::vector<feed::BeatgridMarker>> decode_beatgrid_file(const std::filesystem::path& path)
{
    auto bytes = read_whole_file(path);
    // A file that cannot be read, such as a missing one, counts as having no markers.
    if (!bytes) {
        return std::vector<feed::BeatgridMarker>{};
    }
    auto payload = feed::decode_beatgrid_payload(*bytes);
    if (!payload) {
        return make_error(payload.error());
    }
    return std::move(payload->markers);
}

Result<std::vector<feed::BrvCue>> decode_cues_file(const std::filesystem::path& path)
{
    auto bytes = read_whole_file(path);
    // As with beat grids, an unreadable file means no cues; only undecodable contents are an
    // error.
    if (!bytes) {
        return std::vector<feed::BrvCue>{};
    }
    auto payload = feed::decode_brv_cues_payload(*bytes);
    if (!payload) {
        return make_error(payload.error());
    }
    return std::move(payload->cues);
}

} // namespace qm::waveform
