// The shared live picture of the six viewer decks, written by the BRV processing thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "feed/processing/deck_routing.hpp"
#include "feed/processing/source_list.hpp"
#include "util/seq_locked.hpp"
#include "util/triple_buffer.hpp"

namespace qm::feed {

// One viewer deck's numbers as the processing thread last published them, with the version of the
// title they go with. Taken whole (a sequence lock), without the title: lock-free.
struct DeckNumbers
{
    double position = 0.0;
    double beat_position = 0.0;
    double offset = 0.0;
    double bpm = 0.0;
    double length = 0.0;
    std::uint8_t beat = 0;
    std::uint64_t title_version = 0;

    bool operator==(const DeckNumbers&) const = default;
};

// The live deck's picture and Timecode B's, as the processing thread last published them: taken whole.
struct LiveSnapshot
{
    std::uint8_t live_deck = 0; // 1-6, 0: none
    bool live_flag = false;
    double live_seconds = 0.0; // the live timecode, offsets included
    double live_pitch = 1.0;
    double live_offset = 0.0;
    double live_beat_position = 0.0;
    double live_bpm = 0.0;
    std::uint64_t live_beat = 0;
    std::uint8_t timecode_b_deck = 0; // 1-6, 0: off
    bool timecode_b_valid = false;
    double timecode_b_seconds = 0.0;
    double timecode_b_pitch = 1.0;

    bool operator==(const LiveSnapshot&) const = default;
};

// The settings the processing thread follows, published whole on every Apply (and by start-up before
// that thread runs).
struct LiveConfiguration
{
    double frame_rate = 30.0;
    double global_offset = 0.0;
    std::uint8_t fader_control_mode = 0;
    std::uint8_t webviewer_mode = 0;
    std::uint8_t sklane_mode = 0;
    std::uint8_t deck_count = 4;

    bool operator==(const LiveConfiguration&) const = default;
};

// One viewer deck whole: the numbers and the title of one publish.
struct DeckSnapshot : DeckNumbers
{
    std::string title;

    bool operator==(const DeckSnapshot&) const = default;
};

// The processing thread is the one writer (the live deck, offsets, live flag, Timecode B deck and the
// live configuration arrive as commands on its channel; start-up publishes them before that thread
// runs). Each viewer deck, the live picture, the configuration and the routing are records readers take
// whole (sequence locks; the audio output its own wait-free copy of the live picture), so no reader
// pairs one publish's position with another's length, a title with another track's numbers, the live
// deck with another deck's timecode, or sees half of a swap. Thread-safe: yes.
class LiveDeckState
{
  public:
    LiveDeckState();
    LiveDeckState(const LiveDeckState&) = delete;
    LiveDeckState& operator=(const LiveDeckState&) = delete;

    // The live picture of one publish. Thread-safe: yes. Realtime-safe: yes (lock-free; retries while
    // a publish runs).
    LiveSnapshot live() const { return live_.read(); }
    // The audio output's own take of the live picture: wait-free, without a lock or an allocation.
    // Thread-safe: one reader only, the audio output's thread. Realtime-safe: yes.
    const LiveSnapshot& audio_live() const { return audio_live_.read(); }
    // The configuration of one publish. Thread-safe: yes.
    LiveConfiguration configuration() const { return configuration_.read(); }

    // Thread-safe: single writer only (the processing thread, or start-up before it runs). Realtime-safe:
    // yes.
    void publish_live(const LiveSnapshot& live);
    void publish_configuration(const LiveConfiguration& configuration)
    {
        configuration_.publish(configuration);
    }
    std::atomic<bool> refresh_project_name{false};
    // The feed's senders for the source pickers: published by the processing thread, taken by the UI
    // thread when it handles app_command::SourceListChanged.
    SourceListSlot source_list;

    // Viewer deck k's route (no source, deck 0, for k out of range), consistent with the other decks'
    // at one moment. Thread-safe: yes. Realtime-safe: yes (lock-free; retries while a publish runs).
    DeckRoute deck(std::size_t k) const;
    // The whole routing at one moment. Thread-safe: yes. Realtime-safe: yes.
    DeckRouting routing() const;
    // Replaces the routing. Thread-safe: single writer only: the processing thread (or whoever stands
    // in for it before it runs, as start-up and tests do). Realtime-safe: yes.
    void publish_routing(const DeckRouting& routing);

    // Viewer deck k's numbers of one publish (zeros for k out of range). Thread-safe: yes.
    // Realtime-safe: yes (lock-free; retries while a publish runs).
    DeckNumbers deck_numbers(std::size_t k) const;
    // Viewer deck k whole: the numbers and the title of one publish. Thread-safe: yes.
    DeckSnapshot deck_snapshot(std::size_t k) const;
    // Deck k's current title (empty for k out of range). Thread-safe: yes.
    std::string deck_title(std::size_t k) const;
    // All six titles, each read under its own lock one after the other. Thread-safe: yes.
    std::array<std::string, kViewerDeckCount> deck_titles() const;

    // Publishes deck k's numbers with its current title (`title_version` is ignored). Thread-safe:
    // single writer only (the processing thread, or whoever stands in for it). Realtime-safe: yes.
    void publish_deck_numbers(std::size_t k, const DeckNumbers& numbers);
    // Publishes deck k's numbers and title as one; true when the title differs from the published one.
    // Thread-safe: single writer only.
    bool publish_deck(std::size_t k, const DeckNumbers& numbers, std::string_view title);

    // Number of viewer decks events may reach: deck_count capped at 6, and 1 when it is 0.
    std::size_t active_deck_limit() const;

  private:
    // A deck's title with the version the deck's numbers name; only the writer changes either.
    struct TitleSlot
    {
        mutable std::shared_mutex mutex;
        std::string text;
        std::uint64_t version = 0;
    };
    std::array<TitleSlot, kViewerDeckCount> titles_{};
    std::array<SeqLocked<DeckNumbers>, kViewerDeckCount> numbers_{};
    SeqLocked<DeckRouting> routing_;
    SeqLocked<LiveSnapshot> live_;
    mutable TripleBuffer<LiveSnapshot> audio_live_;
    SeqLocked<LiveConfiguration> configuration_;
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The first viewer deck k below the active limit assigned to (source_id, source_deck).
std::optional<std::size_t> find_viewer_deck(const DeckRouting& routing, std::size_t active_limit,
                                            std::uint32_t source_id, std::uint8_t source_deck);
std::optional<std::size_t> find_viewer_deck(const LiveDeckState& state, std::uint32_t source_id,
                                            std::uint8_t source_deck);

// The first viewer deck k below the active limit fed by source deck d of any source.
std::optional<std::size_t> find_viewer_deck_by_source_deck(const DeckRouting& routing,
                                                           std::size_t active_limit,
                                                           std::uint8_t source_deck);
std::optional<std::size_t> find_viewer_deck_by_source_deck(const LiveDeckState& state,
                                                           std::uint8_t source_deck);

// Whether a source may ask for waveforms: a source assigned to an active viewer deck, or the
// mixer source. Id 0 never names a host.
bool is_known_source(const LiveDeckState& state, std::uint32_t source_id);

// A routing with viewer deck `deck` (1-6) showing `source_deck`; a viewer deck that showed it takes
// the deck's old one, so two viewer decks never share a source deck through this change. Returns the
// other viewer deck's index when there was a swap. Decks out of range change nothing.
std::optional<std::size_t> choose_source_deck(DeckRouting& routing, std::uint8_t deck,
                                              std::uint8_t source_deck);

// The same rule over a shared state, for the feed listener, which lets only these sources fill the
// cache. Thread-safe: yes.
std::function<bool(std::uint32_t source_id)> known_source_rule(std::shared_ptr<const LiveDeckState> state);

// Dotted IPv4 text of a source id (first octet most significant).
std::string source_id_to_text(std::uint32_t source_id);

} // namespace qm::feed
