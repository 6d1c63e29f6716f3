// Loading the NDI output's deck slots and building their beat and cue lines.
#include "ndi/ndi_deck_data.hpp"

#include "logging/log.hpp"
#include "waveform/shared_waveforms.hpp"

#include <spdlog/logger.h>

#include <cmath>
#include <utility>

namespace qm::ndi {

namespace {

using waveform::Rgba;
using waveform::WaveformData;
using waveform::WaveformVertex;

constexpr float kMinZoom = 0.01f;
constexpr Rgba kTerminalBeat{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Rgba kDownbeat{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Rgba kBeat{0.1f, 0.1f, 1.0f, 1.0f};
constexpr Rgba kHotCueLine{0.34f, 0.85f, 0.34f, 1.0f};
constexpr Rgba kCueLine{0.85f, 0.34f, 0.34f, 1.0f};
constexpr float kBeatTickInner = 0.7f;

const std::shared_ptr<spdlog::logger>& ndi_log()
{
    static const auto logger = log::logger("waveform_ndi");
    return logger;
}

WaveformVertex vertex(float x, float y, const Rgba& colour)
{
    return WaveformVertex{x, y, colour[0], colour[1], colour[2], colour[3]};
}

// Turns an empty list into null, so "no lines" has a single form. The vector is const once shared:
// a rebuild swaps the slot's pointer for a new list and leaves the old one unchanged for anyone
// still holding it.
NdiLines lines_or_none(std::vector<WaveformVertex> vertices)
{
    if (vertices.empty()) {
        return nullptr;
    }
    return std::make_shared<const std::vector<WaveformVertex>>(std::move(vertices));
}

void build_cue_vertices(NdiDeck& slot)
{
    // The old lines go first, so a slot without a usable waveform ends up with none instead of
    // lines placed for an earlier track.
    slot.cue_vertices = nullptr;
    if (slot.waveform && ndi_lines_placeable(*slot.waveform)) {
        slot.cue_vertices = lines_or_none(ndi_cue_vertices(slot.cues, *slot.waveform));
    }
}

void clear_deck(NdiDeck& slot)
{
    // Resets everything held in the slot, but the zoom lives in the renderer and keeps its value.
    slot = NdiDeck{};
}

} // namespace

// The zoom is the track's length divided by the window's. With 18001 frames, 441 samples per pixel
// and a rate of 44100, the track lasts 18000 x 441 / 44100 = 180 s, so a 10 s window gives 18.
float ndi_waveform_zoom(std::int32_t sample_rate, std::int32_t samples_per_pixel, std::int32_t length,
                        float window_seconds)
{
    // Each factor is converted before multiplying, because the product of the integers could
    // overflow 32 bits.
    const float zoom = static_cast<float>(length - 1) * static_cast<float>(samples_per_pixel) /
                       static_cast<float>(sample_rate) / window_seconds;
    // Needs its own test: `std::max` with NaN as its first argument returns the NaN.
    if (std::isnan(zoom)) {
        return kMinZoom;
    }
    return std::max(zoom, kMinZoom);
}

float ndi_track_x(double seconds, const WaveformData& waveform)
{
    const float pps = waveform.pps();
    // Seconds times `pps` gives a position in frames, which is scaled by the last frame's index.
    // With 100 frames per second and 1001 frames, 5 s gives 500 / 1000 x 2 - 1 = 0, the middle. A
    // length of 1 would divide by zero, which `ndi_lines_placeable` rules out for the line
    // builders.
    return static_cast<float>(seconds) * pps / static_cast<float>(waveform.length - 1) * 2.0f - 1.0f;
}

bool ndi_lines_placeable(const WaveformData& waveform)
{
    return waveform.length >= 2 && waveform.samples_per_pixel > 0;
}

std::vector<WaveformVertex> ndi_beat_vertices(std::span<const feed::BeatgridMarker> markers,
                                              const WaveformData& waveform)
{
    std::vector<WaveformVertex> out;
    if (markers.empty() || !ndi_lines_placeable(waveform)) {
        return out;
    }
    const auto duration = waveform::duration_secs(waveform);
    // An unknown duration is passed on as an end time of 0 seconds.
    const auto beats = waveform::expand_beats(markers, static_cast<float>(duration.value_or(0.0)));
    out.reserve(beats.size() * 4);
    for (const waveform::BeatEntry& beat : beats) {
        const float x = ndi_track_x(beat.time, waveform);
        // The terminal colour wins over the downbeat's. Beat numbers count from 0 here, so 0, 4
        // and 8 are downbeats.
        const Rgba& colour = beat.terminal ? kTerminalBeat : (beat.number % 4 == 0 ? kDownbeat : kBeat);
        // The vertices are used in pairs, so their order matters: the first two form the upper
        // tick and the last two the lower, leaving the middle free for the waveform.
        out.push_back(vertex(x, 1.0f, colour));
        out.push_back(vertex(x, kBeatTickInner, colour));
        out.push_back(vertex(x, -1.0f, colour));
        out.push_back(vertex(x, -kBeatTickInner, colour));
    }
    return out;
}

std::vector<WaveformVertex> ndi_cue_vertices(std::span<const feed::BrvCue> cues, const WaveformData& waveform)
{
    std::vector<WaveformVertex> out;
    if (!ndi_lines_placeable(waveform)) {
        return out;
    }
    out.reserve(cues.size() * 2);
    for (const feed::BrvCue& cue : cues) {
        const float x = ndi_track_x(cue.time, waveform);
        const Rgba& colour = cue.hotcue ? kHotCueLine : kCueLine;
        out.push_back(vertex(x, 1.0f, colour));
        out.push_back(vertex(x, -1.0f, colour));
    }
    return out;
}

// Runs on the NDI thread and replaces all of a deck's track data. Without a cache folder nothing
// is loaded, which clears the deck just as a missing file does.
void load_ndi_waveform(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                       const std::optional<std::filesystem::path>& cache_dir)
{
    // `deck` comes from a command and indexes fixed-size arrays, so it is checked before any use;
    // the other loaders do the same.
    if (deck >= kNdiDecks) {
        return;
    }
    // The windows' copy of the track when they show it: one parsed waveform per track in the process.
    std::shared_ptr<const WaveformData> loaded;
    if (cache_dir) {
        loaded =
            waveform::SharedWaveforms::process().load(waveform::cache_file(*cache_dir, key, ".rwf")).waveform;
    }
    NdiDeck& slot = renderer.decks[deck];
    if (!loaded) {
        // Unlike the windows, the output keeps no earlier waveform: the lane shows the failure.
        clear_deck(slot);
    } else {
        const WaveformData& w = *loaded;
        // A one-frame file has no length to fit into the window, and a zero rate would divide by
        // zero; in these cases the deck keeps its previous zoom.
        if (w.length != 1 && w.sample_rate >= 1 && w.samples_per_pixel >= 1) {
            renderer.zoom[deck] =
                ndi_waveform_zoom(w.sample_rate, w.samples_per_pixel, w.length, renderer.window_seconds);
        }
        // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
        // count.
        slot.waveform_vertex_count = static_cast<std::uint32_t>(
            waveform::line_vertex_count(static_cast<std::size_t>(std::max(w.length, 0))));
        slot.waveform = std::move(loaded);
        build_ndi_beatgrid_vertices(renderer, deck);
    }
    // Both loads come after the waveform is in the slot, because they place their lines on it.
    // They also run when it failed to load: markers and cues are then kept, but no lines are
    // built.
    load_ndi_beatgrid(renderer, deck, key, cache_dir);
    load_ndi_cues(renderer, deck, key, cache_dir);
}

void load_ndi_beatgrid(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                       const std::optional<std::filesystem::path>& cache_dir)
{
    if (deck >= kNdiDecks) {
        return;
    }
    NdiDeck& slot = renderer.decks[deck];
    // Cleared before reading, so a missing folder or a failed decode leaves no markers of the
    // previous track.
    slot.markers.clear();
    if (cache_dir) {
        auto markers = waveform::decode_beatgrid_file(waveform::cache_file(*cache_dir, key, ".bg"));
        if (markers) {
            slot.markers = std::move(markers.value());
        } else {
            ndi_log()->error("NDI: failed to decode beatgrid {}: {}", key, markers.error());
        }
    }
    build_ndi_beatgrid_vertices(renderer, deck);
}

void load_ndi_cues(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                   const std::optional<std::filesystem::path>& cache_dir)
{
    if (deck >= kNdiDecks) {
        return;
    }
    NdiDeck& slot = renderer.decks[deck];
    slot.cues.clear();
    if (cache_dir) {
        auto cues = waveform::decode_cues_file(waveform::cache_file(*cache_dir, key, ".cues"));
        if (cues) {
            slot.cues = std::move(cues.value());
        } else {
            ndi_log()->error("NDI: failed to decode cues {}: {}", key, cues.error());
        }
    }
    // Runs after a failed load too; the empty cue list then removes the old lines.
    build_cue_vertices(slot);
}

void build_ndi_beatgrid_vertices(NdiRenderer& renderer, std::uint64_t deck)
{
    if (deck >= kNdiDecks) {
        return;
    }
    NdiDeck& slot = renderer.decks[deck];
    // Dropped first, so the deck has no beat lines when the waveform is missing; when the markers
    // are missing the builder returns an empty list, which becomes null as well.
    slot.beat_vertices = nullptr;
    if (slot.waveform) {
        slot.beat_vertices = lines_or_none(ndi_beat_vertices(slot.markers, *slot.waveform));
    }
}

void set_ndi_window_seconds(NdiRenderer& renderer, float seconds)
{
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) {
        return;
    }
    // Stored even when no deck has a waveform, because `load_ndi_waveform` reads it to set the
    // zoom of the next track.
    renderer.window_seconds = seconds;
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        const auto& w = renderer.decks[k].waveform;
        // Decks that fail this test keep their zoom; the checks keep a zero rate out of the
        // division.
        if (w && w->sample_rate > 0 && w->samples_per_pixel > 0 && w->length >= 2) {
            renderer.zoom[k] = ndi_waveform_zoom(w->sample_rate, w->samples_per_pixel, w->length, seconds);
        }
    }
}

} // namespace qm::ndi
