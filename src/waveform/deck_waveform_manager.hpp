// The waveform manager of one window: six deck slots and six track keys, each behind its own lock.
#pragma once

#include "waveform/renderer.hpp"
#include "waveform/waveform_manager.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qm::waveform {

inline constexpr std::size_t kDeckSlots = 6;

// One deck's renderer behind its lock; empty until the window's GPU set-up and after clear_deck.
struct DeckSlot
{
    std::mutex mutex;
    std::optional<WaveformRenderer> renderer;
};

// Thread-safe: yes. The all-deck operations lock one deck at a time; a key lock is held only for a
// copy or a store, never while a deck lock is taken.
class DeckWaveformManager final : public WaveformManager
{
  public:
    // `cache_dir`: the configuration folder's cache folder, none when there is no configuration folder.
    explicit DeckWaveformManager(std::optional<std::filesystem::path> cache_dir, float base_zoom = 1.0f);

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

    // True when the deck has a track whose waveform is not in the cache yet: a load fails until the
    // requested file arrives, and that is no fault.
    bool waveform_awaited(std::size_t deck) const;

    // Fresh renderers (creation values, no waveform) on the window's context; the keys stay, so a
    // reload brings the waveforms back. The old renderers' GPU objects are released first.
    void init_gpu_all_decks(const RendererGpuFactory& make_gpu);
    void init_gpu_deck(std::size_t deck, const RendererGpuFactory& make_gpu);
    // The same with GL renderers on the context current now (the window's, in its rendering callback).
    void init_gpu_all_decks();
    void init_gpu_deck(std::size_t deck);
    // Releases the deck's renderer and leaves the slot empty (the window's context is going).
    void clear_deck(std::size_t deck);
    // Frees the deck renderer's GPU half with the window's context current (the window was hidden);
    // its waveform, beat grid, zoom and style stay, so restore_gpu needs no file read.
    void release_gpu(std::size_t deck);
    // Gives a renderer without a GPU half a new one from `make_gpu` (the window is shown again), which
    // takes the waveform and beat ticks the renderer holds. A renderer with one, or an empty slot, stays.
    void restore_gpu(std::size_t deck, const RendererGpuFactory& make_gpu);

    void set_deck_track_key(std::size_t deck, const std::string& key);
    void set_target_position(std::size_t deck, double seconds);
    // Each on every deck that has a renderer; a deck set up later starts from the creation values.
    void set_shader_index(std::int32_t index);
    void set_hsv(float hue_shift, float saturation, float value);
    void set_static_mode(bool on) override;
    void set_glow(bool on);

    // The deck's slot, for the window's rendering glue; null above deck 5.
    std::shared_ptr<DeckSlot> slot(std::size_t deck) const;

    // Calls `f(renderer)` under the deck's lock when the deck has a renderer; false otherwise.
    template <class F> bool with_renderer(std::size_t deck, F&& f)
    {
        if (deck >= kDeckSlots) {
            return false;
        }
        std::lock_guard lock(slots_[deck]->mutex);
        if (!slots_[deck]->renderer) {
            return false;
        }
        f(*slots_[deck]->renderer);
        return true;
    }

    float base_zoom() const { return base_zoom_; }

  private:
    struct KeySlot
    {
        mutable std::mutex mutex;
        std::string key;
    };

    // Releases the deck's renderer, then makes a fresh one when `make_gpu` is given.
    void replace_renderer(std::size_t deck, const RendererGpuFactory* make_gpu);

    template <class F> void for_each_renderer(F&& f)
    {
        for (std::size_t deck = 0; deck < kDeckSlots; ++deck) {
            with_renderer(deck, f);
        }
    }

    std::optional<std::filesystem::path> cache_dir_;
    float base_zoom_;
    std::array<std::shared_ptr<DeckSlot>, kDeckSlots> slots_;
    std::array<std::shared_ptr<KeySlot>, kDeckSlots> keys_;
};

// The managers start-up makes: the main window, the Monitor, the six pop-out deck windows and the
// cue editor, each with its own slots. A track's waveform data is one copy that the renderers of every
// manager showing it share (SharedWaveforms); only their GPU objects are each window's own.
struct WindowWaveformManagers
{
    std::shared_ptr<DeckWaveformManager> main;
    std::shared_ptr<DeckWaveformManager> monitor;
    std::array<std::shared_ptr<DeckWaveformManager>, kDeckSlots> deck_windows;
    std::shared_ptr<DeckWaveformManager> cue_editor;
};

WindowWaveformManagers make_window_waveform_managers(const std::optional<std::filesystem::path>& cache_dir);

} // namespace qm::waveform
