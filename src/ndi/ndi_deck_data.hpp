// The NDI output's deck slots: loading a deck's waveform, beat grid and cues from the cache, the zoom
// that fits the window's seconds into the waveform area, and the beat and cue line lists.
#pragma once

#include "ndi/ndi_frame.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::ndi {

// Zoom before any waveform: the deck keeps it until a load or a window change gives it another.
inline constexpr float kInitialNdiZoom = 60.0f;

// (length - 1) x samples per pixel / sample rate / window seconds in f32, at least 0.01 (also for NaN).
float ndi_waveform_zoom(std::int32_t sample_rate, std::int32_t samples_per_pixel, std::int32_t length,
                        float window_seconds);

// Where `seconds` lies on the waveform's line list: -1 at the start, +1 at the last peak frame.
float ndi_track_x(double seconds, const waveform::WaveformData& waveform);

// Whether beat and cue lines (and cue labels) can be placed on the waveform: two frames or more and a
// positive samples per pixel.
bool ndi_lines_placeable(const waveform::WaveformData& waveform);

// Four vertices a beat, (x, 1)-(x, 0.7) and (x, -1)-(x, -0.7): red on a terminal beat, white on a
// downbeat, blue otherwise; the beats of expand_beats up to the waveform's end.
std::vector<waveform::WaveformVertex> ndi_beat_vertices(std::span<const feed::BeatgridMarker> markers,
                                                        const waveform::WaveformData& waveform);
// Two vertices a cue, a full-height line: green for a hot cue, red otherwise (empty names too).
std::vector<waveform::WaveformVertex> ndi_cue_vertices(std::span<const feed::BrvCue> cues,
                                                       const waveform::WaveformData& waveform);

// The effects of the thread's commands on a deck slot. `cache_dir` is the folder of the cached files
// (none: every file is missing); a deck above 5 changes nothing. Thread-safe: no (the NDI thread).

// Loads <key>.rwf into the deck (setting its zoom unless the file has one frame or a rate or samples
// per pixel below 1); a missing or broken file clears the deck (waveform, beats, cues). Then reloads the
// deck's beat grid and cues from the same key. Nothing is logged for the waveform.
void load_ndi_waveform(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                       const std::optional<std::filesystem::path>& cache_dir);
// Replaces the deck's markers from <key>.bg (none when unreadable; an ERROR naming the key when it does
// not decode) and rebuilds its beat lines.
void load_ndi_beatgrid(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                       const std::optional<std::filesystem::path>& cache_dir);
// Replaces the deck's cues from <key>.cues (the same way) and rebuilds its cue lines.
void load_ndi_cues(NdiRenderer& renderer, std::uint64_t deck, const std::string& key,
                   const std::optional<std::filesystem::path>& cache_dir);
// The deck's beat lines from its markers and waveform; none without both.
void build_ndi_beatgrid_vertices(NdiRenderer& renderer, std::uint64_t deck);
// A finite window above 0 becomes the renderer's, and every deck with a usable waveform gets its zoom;
// anything else is ignored.
void set_ndi_window_seconds(NdiRenderer& renderer, float seconds);

} // namespace qm::ndi
