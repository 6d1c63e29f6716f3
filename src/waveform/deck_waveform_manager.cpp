// The waveform manager: loads through the deck's renderer, zoom rules, view setters and GPU set-up.
#include "waveform/deck_waveform_manager.hpp"

#include "waveform/gl_deck_renderer.hpp"
#include "waveform/overview.hpp"
#include "waveform/shared_waveforms.hpp"

#include "feed/intake/cache_file.hpp"

#include <system_error>
#include <utility>

namespace qm::waveform {

namespace {

// Keeps up to six decks showing their tracks by storing a track key per deck and changing each
// deck's renderer under that deck's lock. Most calls pass through with_renderer and do nothing for
// an empty slot or a deck number out of range. Loading records the key even without a renderer, so
// reload_deck_waveform can repeat the load once init_gpu_deck has built one. Set-up and clearing
// share replace_renderer, while the view setters store values that later frames read.
constexpr float kZoomFactor = static_cast<float>(kZoomStep);
constexpr float kZoomFloor = static_cast<float>(kMinZoom);

// Not a number counts as below the floor.
float floored_zoom(float zoom)
{
    // The test is true only for a real number at or above the floor, so NaN falls to the floor;
    // std::max(zoom, kZoomFloor) would hand the NaN back.
    return zoom >= kZoomFloor ? zoom : kZoomFloor;
}

} // namespace

DeckWaveformManager::DeckWaveformManager(std::optional<std::filesystem::path> cache_dir, float base_zoom)
    : cache_dir_(std::move(cache_dir)), base_zoom_(base_zoom)
{
    // Slots and key slots are made once here and not replaced afterwards, so the other methods
    // dereference them without a null test once the deck number is in range.
    for (auto& slot : slots_) {
        slot = std::make_shared<DeckSlot>();
    }
    for (auto& key : keys_) {
        key = std::make_shared<KeySlot>();
    }
}

Result<void> DeckWaveformManager::load_waveform_file(std::size_t deck, const std::string& key)
{
    if (deck < kDeckSlots) {
        DeckSlot& slot = *slots_[deck];
        // Held for the whole load, file read included: the renderer cannot be replaced between the
        // test below and the install, and other work on this deck waits meanwhile.
        std::lock_guard lock(slot.mutex);
        if (slot.renderer) {
            // Stored before any step that can fail, so a failed load still leaves the key for
            // reload_deck_waveform. The key lock is taken inside the deck lock here; taking them
            // the other way round elsewhere could deadlock.
            set_deck_track_key(deck, key);
            WaveformRenderer& renderer = *slot.renderer;
            if (!cache_dir_) {
                renderer.clear_waveform_data();
                return make_error("Could not determine user config directory");
            }
            const auto path = cache_file(*cache_dir_, key, ".rwf");
            // The other windows showing the track share the copy read first.
            auto read = SharedWaveforms::process().load(path);
            // Unlike a file that fails its checks, one that cannot be read takes the previous
            // waveform off the deck.
            if (read.unreadable) {
                renderer.clear_waveform_data();
                return make_error(read.error);
            }
            // A file that fails its checks leaves the previous waveform, beat grid and zoom in place;
            // the file goes, so the caller's request for the track stores a good copy.
            if (!read.waveform) {
                feed::discard_broken_cache_file(path, read.error);
                return make_error(read.error);
            }
            renderer.install_waveform(std::move(read.waveform), key);
            return {};
        }
    }
    // Before the window's GPU set-up: only the key is kept, for the reload that follows it.
    set_deck_track_key(deck, key);
    // Success here says that the cached file passed its check; no waveform is installed until a
    // load runs with a renderer in the slot.
    if (cache_dir_ && check_cached_waveform_file(cache_file(*cache_dir_, key, ".rwf"))) {
        return {};
    }
    return make_error("no renderer yet and no cached waveform");
}

bool DeckWaveformManager::waveform_awaited(std::size_t deck) const
{
    const std::string key = deck_track_key(deck);
    std::error_code error;
    // exists() returns false for a missing file and also when the query itself fails, so the error
    // is read after it, and only a file known to be missing counts as awaited.
    return !key.empty() && cache_dir_ &&
           !std::filesystem::exists(cache_file(*cache_dir_, key, ".rwf"), error) && !error;
}

Result<void> DeckWaveformManager::reload_deck_waveform(std::size_t deck)
{
    // A copy, with the key lock already free again: load_waveform_file stores the key through the
    // same mutex, which cannot be locked twice by one thread. An empty key means no track and
    // counts as success.
    const std::string key = deck_track_key(deck);
    if (key.empty()) {
        return {};
    }
    return load_waveform_file(deck, key);
}

void DeckWaveformManager::load_beatgrid(std::size_t deck)
{
    const std::string key = deck_track_key(deck);
    if (key.empty()) {
        return;
    }
    with_renderer(deck, [&](WaveformRenderer& renderer) { renderer.load_beatgrid_file(key); });
}

void DeckWaveformManager::set_loop_region(std::size_t deck, LoopRegion region)
{
    with_renderer(deck, [&](WaveformRenderer& renderer) {
        // A region without length, such as 8.0 to 8.0, turns the loop off but still stores its
        // bounds; no region turns it off and keeps the bounds from before.
        renderer.view.loop_enabled = region && region->second > region->first;
        if (region) {
            renderer.view.loop_start = region->first;
            renderer.view.loop_end = region->second;
        }
    });
}

void DeckWaveformManager::set_deck_track_key(std::size_t deck, const std::string& key)
{
    if (deck >= kDeckSlots) {
        return;
    }
    std::lock_guard lock(keys_[deck]->mutex);
    keys_[deck]->key = key;
}

std::string DeckWaveformManager::deck_track_key(std::size_t deck) const
{
    if (deck >= kDeckSlots) {
        return {};
    }
    // The returned copy is made before the guard unlocks, so a store from another thread cannot
    // change the string halfway.
    std::lock_guard lock(keys_[deck]->mutex);
    return keys_[deck]->key;
}

void DeckWaveformManager::zoom_by(std::size_t deck, double factor)
{
    with_renderer(deck, [&](WaveformRenderer& renderer) {
        renderer.view.zoom = floored_zoom(renderer.view.zoom * static_cast<float>(factor));
    });
}

void DeckWaveformManager::zoom_in(std::size_t deck)
{
    // Steps in have no upper limit here; the floor is applied in zoom_out and zoom_by.
    with_renderer(deck, [](WaveformRenderer& renderer) { renderer.view.zoom *= kZoomFactor; });
}

void DeckWaveformManager::zoom_out(std::size_t deck)
{
    with_renderer(deck, [](WaveformRenderer& renderer) {
        renderer.view.zoom = floored_zoom(renderer.view.zoom / kZoomFactor);
    });
}

void DeckWaveformManager::reset_zoom(std::size_t deck)
{
    with_renderer(deck, [](WaveformRenderer& renderer) { renderer.reset_zoom(); });
}

std::optional<QImage> DeckWaveformManager::render_overview_image(std::size_t deck, int width, int height)
{
    std::optional<QImage> image;
    with_renderer(deck, [&](WaveformRenderer& renderer) {
        // The flag goes with this call whether or not an image follows.
        if (renderer.take_overview_pending() && renderer.waveform()) {
            image = render_overview(*renderer.waveform(), width, height);
        }
    });
    return image;
}

void DeckWaveformManager::init_gpu_all_decks(const RendererGpuFactory& make_gpu)
{
    for (std::size_t deck = 0; deck < kDeckSlots; ++deck) {
        init_gpu_deck(deck, make_gpu);
    }
}

void DeckWaveformManager::init_gpu_deck(std::size_t deck, const RendererGpuFactory& make_gpu)
{
    replace_renderer(deck, &make_gpu);
}

void DeckWaveformManager::init_gpu_all_decks()
{
    init_gpu_all_decks(gl_renderer_factory());
}

void DeckWaveformManager::init_gpu_deck(std::size_t deck)
{
    init_gpu_deck(deck, gl_renderer_factory());
}

void DeckWaveformManager::clear_deck(std::size_t deck)
{
    // A null pointer means no new renderer. A pointer to an empty factory is another case:
    // replace_renderer then builds a renderer without a GPU half.
    replace_renderer(deck, nullptr);
}

void DeckWaveformManager::release_gpu(std::size_t deck)
{
    with_renderer(deck, [](WaveformRenderer& renderer) { renderer.release_gpu(); });
}

void DeckWaveformManager::restore_gpu(std::size_t deck, const RendererGpuFactory& make_gpu)
{
    with_renderer(deck, [&](WaveformRenderer& renderer) {
        // Makes repeated calls harmless: a renderer that still has its GPU half keeps it, and the
        // factory is not run.
        if (!renderer.has_gpu()) {
            renderer.attach_gpu(make_gpu ? make_gpu() : nullptr);
        }
    });
}

void DeckWaveformManager::replace_renderer(std::size_t deck, const RendererGpuFactory* make_gpu)
{
    if (deck >= kDeckSlots) {
        return;
    }
    DeckSlot& slot = *slots_[deck];
    std::lock_guard lock(slot.mutex);
    // The old renderer lets go of its GPU objects before the factory runs, so the two sets do not
    // exist side by side.
    if (slot.renderer) {
        slot.renderer->release_gpu();
        slot.renderer.reset();
    }
    if (make_gpu != nullptr) {
        // View settings of the old renderer are not carried over; the track key lives in keys_ and
        // is untouched.
        slot.renderer.emplace(*make_gpu ? (*make_gpu)() : nullptr, base_zoom_, cache_dir_);
    }
}

void DeckWaveformManager::set_target_position(std::size_t deck, double seconds)
{
    // Sets only the goal; ease_position moves the displayed position towards it frame by frame.
    with_renderer(deck, [&](WaveformRenderer& renderer) { renderer.view.target_position = seconds; });
}

void DeckWaveformManager::set_shader_index(std::int32_t index)
{
    for_each_renderer([&](WaveformRenderer& renderer) { renderer.view.shader_index = index; });
}

void DeckWaveformManager::set_hsv(float hue_shift, float saturation, float value)
{
    for_each_renderer([&](WaveformRenderer& renderer) {
        renderer.view.hsv = {hue_shift, saturation, value};
    });
}

void DeckWaveformManager::set_static_mode(bool on)
{
    for_each_renderer([&](WaveformRenderer& renderer) { renderer.view.static_mode = on; });
}

void DeckWaveformManager::set_glow(bool on)
{
    for_each_renderer([&](WaveformRenderer& renderer) { renderer.view.glow = on; });
}

std::shared_ptr<DeckSlot> DeckWaveformManager::slot(std::size_t deck) const
{
    // The caller shares ownership, so the slot outlives the manager if need be, but it must lock
    // the slot's mutex and test for a renderer itself.
    return deck < kDeckSlots ? slots_[deck] : nullptr;
}

WindowWaveformManagers make_window_waveform_managers(const std::optional<std::filesystem::path>& cache_dir)
{
    WindowWaveformManagers out;
    // Nine managers in all (1 + 1 + 6 + 1), each at the default base zoom of 1.0.
    out.main = std::make_shared<DeckWaveformManager>(cache_dir);
    out.monitor = std::make_shared<DeckWaveformManager>(cache_dir);
    for (auto& manager : out.deck_windows) {
        manager = std::make_shared<DeckWaveformManager>(cache_dir);
    }
    out.cue_editor = std::make_shared<DeckWaveformManager>(cache_dir);
    return out;
}

} // namespace qm::waveform
