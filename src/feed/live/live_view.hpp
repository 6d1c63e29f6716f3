// The live picture of the six viewer decks as its readers see it: the records the processing thread
// publishes whole, read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "feed/live/deck_routing.hpp"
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

// Where a restart's live configuration goes: into the live state before the processing thread runs, to
// that thread afterwards.
using LiveConfigurationSink = std::function<void(const LiveConfiguration&)>;

// One viewer deck whole: the numbers and the title of one publish.
struct DeckSnapshot : DeckNumbers
{
    std::string title;

    bool operator==(const DeckSnapshot&) const = default;
};

// What a reader of the live state may do: take records whole. Each viewer deck, the live picture, the
// configuration and the routing are records one writer (the processing thread, LiveDeckState)
// publishes whole and readers take whole (sequence locks; the audio output its own wait-free copy of
// the live picture), so no reader pairs one publish's position with another's length, a title with
// another track's numbers, the live deck with another deck's timecode, or sees half of a swap. A view
// nobody writes stays at its first records. Thread-safe: yes.
class LiveView
{
  public:
    LiveView() = default;
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // The live picture of one publish. Realtime-safe: yes (lock-free; retries while a publish runs).
    LiveSnapshot live() const { return live_.read(); }
    // The audio output's own take of the live picture: wait-free, without a lock or an allocation.
    // Thread-safe: one reader only, the audio output's thread. Realtime-safe: yes.
    const LiveSnapshot& audio_live() const { return audio_live_.read(); }
    // The configuration of one publish.
    LiveConfiguration configuration() const { return configuration_.read(); }

    // Viewer deck k's route (no source, deck 0, for k out of range), consistent with the other decks'
    // at one moment. Realtime-safe: yes.
    DeckRoute deck(std::size_t k) const;
    // The whole routing at one moment. Realtime-safe: yes.
    DeckRouting routing() const;

    // Viewer deck k's numbers of one publish (zeros for k out of range). Realtime-safe: yes.
    DeckNumbers deck_numbers(std::size_t k) const;
    // Viewer deck k whole: the numbers and the title of one publish.
    DeckSnapshot deck_snapshot(std::size_t k) const;
    // Deck k's current title (empty for k out of range).
    std::string deck_title(std::size_t k) const;
    // All six titles, each read under its own lock one after the other.
    std::array<std::string, kViewerDeckCount> deck_titles() const;

    // Number of viewer decks events may reach: the deck count capped at 6, and 1 when it is 0.
    std::size_t active_deck_limit() const;

  protected:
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

// Whether a source may ask for waveforms: a source assigned to an active viewer deck, or the
// mixer source. Id 0 never names a host.
bool is_known_source(const LiveView& view, std::uint32_t source_id);

// The same rule over a shared view, for the feed listener, which lets only these sources fill the
// cache. Thread-safe: yes.
std::function<bool(std::uint32_t source_id)> known_source_rule(std::shared_ptr<const LiveView> view);

// Dotted IPv4 text of a source id (first octet most significant).
std::string source_id_to_text(std::uint32_t source_id);

// A source as the lists and the chat name it: "Local" for the local source's id (127.0.0.2), else its
// dotted IPv4 text.
std::string source_address_label(std::uint32_t source_id);

} // namespace qm::feed
