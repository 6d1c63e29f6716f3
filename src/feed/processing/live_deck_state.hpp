// The shared live picture of the six viewer decks, written by the BRV processing thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace qm::feed {

inline constexpr std::size_t kViewerDeckCount = 6;

// One viewer deck's lock-free words. Thread-safe: yes (each word alone; a group of words is only
// eventually consistent).
struct ViewerDeckLive
{
    std::atomic<double> position{0.0};
    std::atomic<double> beat_position{0.0};
    std::atomic<double> offset{0.0};
    std::atomic<double> bpm{0.0};
    std::atomic<double> length{0.0};
    std::atomic<std::uint32_t> source_id{0};
    std::atomic<std::uint8_t> beat{0};
    std::atomic<std::uint8_t> source_deck{0};
};

// Every word is read and written with relaxed loads and stores; the six titles each sit behind
// their own read-write lock. Thread-safe: yes.
class LiveDeckState
{
  public:
    LiveDeckState();
    LiveDeckState(const LiveDeckState&) = delete;
    LiveDeckState& operator=(const LiveDeckState&) = delete;

    std::atomic<double> live_seconds{0.0};
    std::atomic<double> live_pitch{1.0};
    std::atomic<double> live_offset{0.0};
    std::atomic<double> live_beat_position{0.0};
    std::atomic<std::uint64_t> live_beat{0};
    std::atomic<std::uint64_t> last_beat_announced{0};
    std::atomic<double> live_bpm{0.0};
    std::atomic<double> frame_rate{30.0};
    std::atomic<double> global_offset{0.0};
    std::atomic<double> timecode_b_seconds{0.0};
    std::atomic<double> timecode_b_pitch{1.0};
    std::atomic<bool> live_flag{false};
    std::atomic<std::uint8_t> live_deck{0};
    std::atomic<bool> main_waveforms_reload{false};
    std::atomic<bool> monitor_waveforms_reload{false};
    std::array<std::atomic<bool>, kViewerDeckCount> deck_waveforms_reload{};
    std::atomic<bool> refresh_project_name{false};
    std::atomic<std::uint8_t> fader_control_mode{0};
    std::atomic<std::uint8_t> webviewer_mode{0};
    std::atomic<std::uint8_t> sklane_mode{0};
    std::atomic<std::uint8_t> deck_count{4};
    std::atomic<std::uint8_t> timecode_b_deck{0};
    std::atomic<bool> timecode_b_valid{false};
    std::array<ViewerDeckLive, kViewerDeckCount> decks{};
    std::atomic<std::uint32_t> mixer_source{0};
    std::atomic<std::uint8_t> mixer_deck{0};

    // Deck k's current title (empty for k out of range). Thread-safe: yes.
    std::string deck_title(std::size_t k) const;
    // Stores deck k's title; true when it differs from the stored one. Thread-safe: yes.
    bool exchange_deck_title(std::size_t k, std::string_view title);
    // All six titles, each read under its own lock one after the other. Thread-safe: yes.
    std::array<std::string, kViewerDeckCount> deck_titles() const;

    // Number of viewer decks events may reach: deck_count capped at 6, and 1 when it is 0.
    std::size_t active_deck_limit() const;

  private:
    struct TitleSlot
    {
        mutable std::shared_mutex mutex;
        std::string text;
    };
    std::array<TitleSlot, kViewerDeckCount> titles_{};
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The first viewer deck k below the active limit assigned to (source_id, source_deck).
std::optional<std::size_t> find_viewer_deck(const LiveDeckState& state, std::uint32_t source_id,
                                            std::uint8_t source_deck);

// The first viewer deck k below the active limit fed by source deck d of any source.
std::optional<std::size_t> find_viewer_deck_by_source_deck(const LiveDeckState& state,
                                                           std::uint8_t source_deck);

// Whether a source may ask for waveforms: a source assigned to an active viewer deck, or the
// mixer source. Id 0 never names a host.
bool is_known_source(const LiveDeckState& state, std::uint32_t source_id);

// The same rule over a shared state, for the feed listener, which lets only these sources fill the
// cache. Thread-safe: yes.
std::function<bool(std::uint32_t source_id)> known_source_rule(std::shared_ptr<const LiveDeckState> state);

// Dotted IPv4 text of a source id (first octet most significant).
std::string source_id_to_text(std::uint32_t source_id);

} // namespace qm::feed
