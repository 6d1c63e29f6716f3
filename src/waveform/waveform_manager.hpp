// The interface through which the program loads, zooms and draws one window's six deck waveforms.
#pragma once

#include "util/result.hpp"

#include <QImage>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace qm::waveform {

// A loop shown on the waveform: (start, end) in seconds while a loop is active, none otherwise.
using LoopRegion = std::optional<std::pair<double, double>>;

// Zoom limits every waveform manager keeps.
inline constexpr double kZoomStep = 1.5;
inline constexpr double kMinZoom = 0.1;

// One window's waveform renderers, one slot per viewer deck 0-5 (an index above 5 does nothing).
// Thread-safe: yes (each deck and each track key behind its own lock); the program calls it on the
// UI thread only.
class WaveformManager
{
  public:
    virtual ~WaveformManager() = default;
    // Records the key for the deck before reading cache/<key>.rwf, so a reload reads the same key.
    virtual Result<void> load_waveform_file(std::size_t deck, const std::string& key) = 0;
    // Reloads the file of the key recorded for the deck; nothing when none is recorded.
    virtual Result<void> reload_deck_waveform(std::size_t deck) = 0;
    virtual void load_beatgrid(std::size_t deck) = 0;
    virtual void set_loop_region(std::size_t deck, LoopRegion region) = 0;
    // The key recorded for the deck; empty when none.
    virtual std::string deck_track_key(std::size_t deck) const = 0;
    virtual void zoom_by(std::size_t deck, double factor) = 0;
    virtual void zoom_in(std::size_t deck) = 0;
    virtual void zoom_out(std::size_t deck) = 0;
    virtual void reset_zoom(std::size_t deck) = 0;
    // Static mode on every deck that has a renderer: the waveform stands still and the playhead moves.
    virtual void set_static_mode(bool on) = 0;
    // An image only when the deck's waveform changed since the previous call.
    virtual std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) = 0;
};

} // namespace qm::waveform
