// Leader (live) deck choice from the mixer's fader levels, and the UI thread's per-deck track keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messages/command_sender.hpp"

namespace qm::feed {

class LiveView;

// Fader levels and rise stamps that the choosers decide from. Thread-safe: no (one per UI thread).
class LeaderLevels
{
  public:
    // HTP: the deck with the highest level leads; the current live deck keeps the lead on a tie, and
    // among decks that beat it the lowest number wins. Returns the deck to make live, if it changes.
    // `deck_limit` is the number of viewer decks in use (1 to 6).
    std::optional<std::uint8_t> choose_htp(std::uint8_t deck, float level, std::uint8_t current,
                                           std::size_t deck_limit);
    // LHTP: the deck with the highest level leads; a tie goes to the fader that rose last. A deck at
    // or below 0 never leads. Returns the deck to make live, if it changes.
    std::optional<std::uint8_t> choose_lhtp(std::uint8_t deck, float level, std::uint8_t current,
                                            std::size_t deck_limit);

    float level(std::uint8_t deck) const { return deck >= 1 && deck <= 6 ? levels_[deck - 1] : 0.0F; }

  private:
    std::array<float, 6> levels_{};
    std::array<std::uint64_t, 6> rise_stamps_{};
    std::uint64_t rise_counter_ = 0;
};

// The calling thread's own levels (in this program only the UI thread's).
LeaderLevels& thread_leader_levels();

// HTP mode, for every fader-level message of deck 1 to 6 while the fader mode is HTP. A new leader
// goes to the mediator as the live-deck message (key 0); a post the mediator refuses (after its
// shutdown) is dropped and the next fader message decides again.
void choose_leader_deck(std::uint8_t deck, float level, std::uint8_t current_live_deck, const LiveView& live,
                        MediatorSender& mediator);
// LHTP mode, for every fader-level message of deck 1 to 6 while the fader mode is LHTP.
void update_deck_level(const LiveView& live, std::uint8_t deck, float level, std::uint8_t current_live_deck,
                       MediatorSender& mediator);

// Per viewer deck (0 to 5) the track key last remembered on this thread; empty at first use.
void init_deck_track_keys();
bool deck_track_key_equals(std::size_t deck_index, std::string_view key);
void remember_deck_track_key(std::size_t deck_index, std::string_view key);
inline void remember_reloaded_deck_track_key(std::size_t deck_index, std::string_view key)
{
    remember_deck_track_key(deck_index, key);
}

} // namespace qm::feed
