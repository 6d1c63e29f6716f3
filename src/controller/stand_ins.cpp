// The waveform manager's stand-in.
#include "controller/stand_ins.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

namespace qm::controller {

WaveformManagerStandIn::WaveformManagerStandIn(std::optional<std::filesystem::path> cache_dir)
    : cache_dir_(std::move(cache_dir))
{
}

Result<void> WaveformManagerStandIn::check_file(const std::string& key) const
{
    if (!cache_dir_) {
        return make_error("no configuration directory");
    }
    const auto path = *cache_dir_ / (key + ".rwf");
    std::error_code ec;
    // With the error code overload a path that cannot be examined gives false instead of throwing,
    // so it is reported as a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return make_error(path.string() + ": no such file");
    }
    return {};
}

Result<void> WaveformManagerStandIn::load_waveform_file(std::size_t deck, const std::string& key)
{
    if (deck >= keys_.size()) {
        return {};
    }
    // Stored before the check and kept when it fails, so a later reload_deck_waveform finds the
    // key and succeeds once the file exists.
    keys_[deck] = key;
    return check_file(key);
}

Result<void> WaveformManagerStandIn::reload_deck_waveform(std::size_t deck)
{
    // The range test must come first, as it guards the index; a deck with no key counts as
    // success.
    if (deck >= keys_.size() || keys_[deck].empty()) {
        return {};
    }
    return check_file(keys_[deck]);
}

void WaveformManagerStandIn::load_beatgrid(std::size_t) {}

void WaveformManagerStandIn::set_loop_region(std::size_t, LoopRegion) {}

std::string WaveformManagerStandIn::deck_track_key(std::size_t deck) const
{
    return deck < keys_.size() ? keys_[deck] : std::string();
}

void WaveformManagerStandIn::zoom_by(std::size_t deck, double factor)
{
    if (deck < zooms_.size()) {
        // Only the lower end is bounded: 0.12 zoomed out once gives 0.08, which is raised to 0.1,
        // and zooming in again then gives 0.15, not 0.12.
        zooms_[deck] = std::max(zooms_[deck] * factor, kMinZoom);
    }
}

void WaveformManagerStandIn::zoom_in(std::size_t deck)
{
    zoom_by(deck, kZoomStep);
}

void WaveformManagerStandIn::zoom_out(std::size_t deck)
{
    zoom_by(deck, 1.0 / kZoomStep);
}

void WaveformManagerStandIn::reset_zoom(std::size_t deck)
{
    if (deck < zooms_.size()) {
        zooms_[deck] = 1.0;
    }
}

std::optional<QImage> WaveformManagerStandIn::render_overview_image(std::size_t, int, int)
{
    // By the interface's rule, no image means the waveform is unchanged since the previous call.
    return std::nullopt;
}

} // namespace qm::controller
