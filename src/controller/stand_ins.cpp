// Stand-ins of the waveform manager, cue list, setlist, track log and chat state.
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
    keys_[deck] = key;
    return check_file(key);
}

Result<void> WaveformManagerStandIn::reload_deck_waveform(std::size_t deck)
{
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
    return std::nullopt;
}

const std::vector<StoredCue>* CuelistManager::cues_for_track(std::string_view title) const
{
    const auto found = tracks_.find(std::string(title));
    return found == tracks_.end() ? nullptr : &found->second;
}

std::uint32_t CuelistManager::add_cue(const std::string& title, double time, double beatgrid)
{
    auto [track, inserted] = tracks_.try_emplace(title);
    if (inserted) {
        titles_.push_back(title);
    }
    const std::uint32_t id = next_id_++;
    track->second.push_back(StoredCue{std::string(), time, beatgrid, id, false});
    std::stable_sort(track->second.begin(), track->second.end(),
                     [](const StoredCue& a, const StoredCue& b) { return a.time < b.time; });
    return id;
}

void SetlistManager::add_track(const std::string& title, double offset)
{
    if (std::find(titles_.begin(), titles_.end(), title) != titles_.end()) {
        spdlog::info("Track '{}' is already in the setlist", title);
        return;
    }
    titles_.push_back(title);
    offsets_.push_back(offset);
}

SetlistManager::Match SetlistManager::find_track_offset(std::string_view title) const
{
    const std::size_t count = std::min(titles_.size(), offsets_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (titles_[i] == title) {
            return Match{false, offsets_[i]};
        }
    }
    return Match{};
}

void TrackLoggerStandIn::record_track_change(const std::string& title, const std::string& artist,
                                             const std::string& album, std::uint8_t deck)
{
    pending.push_back(Event{title, artist, album, deck});
}

Result<void> TrackLoggerStandIn::flush_to_file()
{
    ++flush_count;
    pending.clear();
    return {};
}

Result<ChatMessage> ChatStateStandIn::receive(const std::vector<std::uint8_t>&)
{
    return make_error("no chat cipher");
}

void ChatStateStandIn::append_history(const ChatMessage&) {}

} // namespace qm::controller
