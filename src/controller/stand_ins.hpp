// Services the controller calls that later modules provide: waveform managers and the cue editor's link and
// retarget. The interfaces follow what those modules will offer; the stand-ins here do the least that keeps
// the program honest (a waveform load fails when the cache file is missing) and are replaced, and
// removed from this file, when their module lands.
#pragma once

#include "ndi/ndi_output.hpp"
#include "project/cue_list.hpp"
#include "project/setlist.hpp"
#include "project/track_log.hpp"
#include "util/result.hpp"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::controller {

using LoopRegion = std::optional<std::pair<double, double>>;

// One window's waveform renderers, one slot per viewer deck 0-5 (an index above 5 does nothing).
// Thread-safe: no (UI thread only).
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
    // An image only when the deck's waveform changed since the previous call.
    virtual std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) = 0;
};

// Records keys and zoom and checks that the cache file exists; renders nothing.
class WaveformManagerStandIn final : public WaveformManager
{
  public:
    explicit WaveformManagerStandIn(std::optional<std::filesystem::path> cache_dir);
    Result<void> load_waveform_file(std::size_t deck, const std::string& key) override;
    Result<void> reload_deck_waveform(std::size_t deck) override;
    void load_beatgrid(std::size_t deck) override;
    void set_loop_region(std::size_t deck, LoopRegion region) override;
    std::string deck_track_key(std::size_t deck) const override;
    void zoom_by(std::size_t deck, double factor) override;
    void zoom_in(std::size_t deck) override;
    void zoom_out(std::size_t deck) override;
    void reset_zoom(std::size_t deck) override;
    std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) override;

    double zoom(std::size_t deck) const { return deck < zooms_.size() ? zooms_[deck] : 1.0; }

  private:
    Result<void> check_file(const std::string& key) const;

    std::optional<std::filesystem::path> cache_dir_;
    std::array<std::string, 6> keys_{};
    std::array<double, 6> zooms_{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

// Zoom limits every waveform manager keeps.
inline constexpr double kZoomStep = 1.5;
inline constexpr double kMinZoom = 0.1;

// Which deck the cue editor follows and which track it shows. Single-threaded (UI thread).
struct CueEditorLinkState
{
    bool linked = false;
    std::size_t deck = 0;
    std::string title;
    // The copy the display refresh reads, written together with the two above.
    bool linked_copy = false;
    std::size_t deck_copy = 0;
};

// Points the cue editor at a track: (linked, deck index 0-5, title, artist, track key).
using RetargetCueEditor = std::function<void(bool linked, std::size_t deck, const std::string& title,
                                             const std::string& artist, const std::string& key)>;

// The cue editor's share of a waveform (true) or beat-grid (false) arrival for its track, and its
// model refresh after a cue edit; the cue editor module provides both.
struct CueEditorHooks
{
    RetargetCueEditor retarget;
    std::function<void(const std::string& key, bool is_waveform)> on_arrival;
    std::function<void(const std::string& title)> refresh_models;
    std::function<void(LoopRegion region)> set_loop_region;
};

} // namespace qm::controller
