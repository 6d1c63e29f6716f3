// HTP and LHTP leader choice over the last reported fader levels; per-thread track-key slots.
#include "feed/live/leader_choice.hpp"

#include <cmath>
#include <limits>

#include "feed/live/live_view.hpp"

namespace qm::feed {

// Decides which deck leads from the fader levels last reported on the calling thread, and posts a
// new leader to the mediator. choose_leader_deck and update_deck_level feed the same per-thread
// LeaderLevels, one through choose_htp, the other through choose_lhtp, and post only when the
// chooser returns a deck; an empty result leaves the leader as it is. A chooser stores the
// reported level before it compares, so a call that changes nothing still shapes the next
// decision. The track-key slots at the end are separate per-thread state.
std::optional<std::uint8_t> LeaderLevels::choose_htp(std::uint8_t deck, float level, std::uint8_t current,
                                                     std::size_t deck_limit)
{
    if (deck < 1 || deck > 6)
        return std::nullopt;
    // Stored even for a deck above deck_limit: the loop below passes over it, but the level counts
    // once the limit grows.
    levels_[deck - 1] = level;
    // A NaN level is no level at all: it neither wins nor holds the lead against a real level.
    float running = -std::numeric_limits<float>::infinity();
    // With no live deck (current 0) or a NaN lead, running stays at minus infinity, so any finite
    // level takes the lead, even 0.
    if (current >= 1 && current <= 6 && !std::isnan(levels_[current - 1])) {
        running = levels_[current - 1];
    }
    std::uint8_t best = current;
    for (std::size_t e = 1; e <= deck_limit && e <= 6; ++e) {
        const float v = levels_[e - 1];
        if (std::isnan(v))
            continue;
        // Strictly greater, so a tie keeps the earlier choice: with deck 3 live at 0.5 and decks 1
        // and 2 at 0.8, deck 1 wins and deck 2 does not replace it.
        if (v > running) {
            best = static_cast<std::uint8_t>(e);
            running = v;
        }
    }
    if (best == current)
        return std::nullopt;
    return best;
}

std::optional<std::uint8_t> LeaderLevels::choose_lhtp(std::uint8_t deck, float level, std::uint8_t current,
                                                      std::size_t deck_limit)
{
    if (deck < 1 || deck > deck_limit || deck > 6)
        return std::nullopt;
    // Must run before the old level is overwritten. A repeated or falling level keeps its old
    // stamp.
    if (level > levels_[deck - 1])
        rise_stamps_[deck - 1] = ++rise_counter_;
    levels_[deck - 1] = level;
    std::optional<std::size_t> best;
    for (std::size_t e = 1; e <= deck_limit && e <= 6; ++e) {
        const float v = levels_[e - 1];
        if (std::isnan(v))
            continue;
        if (!best) {
            best = e;
            continue;
        }
        const float b = levels_[*best - 1];
        // Decks 1 and 2 both at 0.8 with stamps 1 and 2: the levels tie and 1 < 2, so deck 2
        // leads.
        if (v > b || (v == b && rise_stamps_[*best - 1] < rise_stamps_[e - 1]))
            best = e;
    }
    // With all faders down nothing is returned, so the current deck stays live.
    if (!best || !(levels_[*best - 1] > 0.0F) || *best == current)
        return std::nullopt;
    return static_cast<std::uint8_t>(*best);
}

LeaderLevels& thread_leader_levels()
{
    thread_local LeaderLevels levels;
    return levels;
}

namespace {

void post_live_deck(MediatorSender& mediator, std::uint8_t deck)
{
    (void)mediator.post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(deck)});
}

} // namespace

void choose_leader_deck(std::uint8_t deck, float level, std::uint8_t current_live_deck, const LiveView& live,
                        MediatorSender& mediator)
{
    if (auto best =
            thread_leader_levels().choose_htp(deck, level, current_live_deck, live.active_deck_limit())) {
        post_live_deck(mediator, *best);
    }
}

void update_deck_level(const LiveView& live, std::uint8_t deck, float level, std::uint8_t current_live_deck,
                       MediatorSender& mediator)
{
    if (auto best =
            thread_leader_levels().choose_lhtp(deck, level, current_live_deck, live.active_deck_limit())) {
        post_live_deck(mediator, *best);
    }
}

namespace {

std::array<std::string, 6>& thread_deck_track_keys()
{
    thread_local std::array<std::string, 6> keys;
    return keys;
}

} // namespace

void init_deck_track_keys()
{
    (void)thread_deck_track_keys();
}

bool deck_track_key_equals(std::size_t deck_index, std::string_view key)
{
    // The index counts from 0, unlike the deck numbers above. Out of range equals no key, not even
    // an empty one.
    if (deck_index >= 6)
        return false;
    return thread_deck_track_keys()[deck_index] == key;
}

void remember_deck_track_key(std::size_t deck_index, std::string_view key)
{
    if (deck_index >= 6)
        return;
    thread_deck_track_keys()[deck_index].assign(key);
}

} // namespace qm::feed
