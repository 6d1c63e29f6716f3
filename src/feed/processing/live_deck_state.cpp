// The live state's writer side and the source-to-viewer-deck lookup.
#include "feed/processing/live_deck_state.hpp"

#include <algorithm>
#include <mutex>

namespace qm::feed {

// The writer publishes each deck's numbers together with a version of its title, while the title
// text itself sits behind a per-deck lock. The lookups turn a source deck into a viewer deck
// index, over either a given routing or the state's current one. choose_source_deck edits a
// caller's routing in place and publishes nothing, so the caller has to do that.
void LiveDeckState::publish_deck_numbers(std::size_t k, const DeckNumbers& numbers)
{
    if (k >= kViewerDeckCount)
        return;
    DeckNumbers published = numbers;
    // Only this writer changes the version, so reading it needs no lock.
    published.title_version = titles_[k].version;
    numbers_[k].publish(published);
}

bool LiveDeckState::publish_deck(std::size_t k, const DeckNumbers& numbers, std::string_view title)
{
    if (k >= kViewerDeckCount)
        return false;
    TitleSlot& slot = titles_[k];
    // Compared without the lock, which is sound only because this same writer is the one that
    // changes the text.
    const bool changed = slot.text != title;
    if (changed) {
        // Text and version change under one exclusive lock, so a reader holding the lock never
        // sees a half-written title or a mismatched version.
        std::unique_lock lock(slot.mutex);
        slot.text.assign(title);
        ++slot.version;
    }
    // Comes after the title update, so that the numbers carry the new version; the other way round
    // they would point at the old title.
    publish_deck_numbers(k, numbers);
    return changed;
}

void LiveDeckState::publish_live(const LiveSnapshot& live)
{
    live_.publish(live);
    audio_live_.publish(live);
}

std::shared_ptr<SourceListSlot> source_list_slot(const std::shared_ptr<LiveDeckState>& state)
{
    // The aliasing constructor points at the member but shares the whole state's reference count.
    return state ? std::shared_ptr<SourceListSlot>(state, &state->source_list) : nullptr;
}

std::optional<std::size_t> find_viewer_deck(const DeckRouting& routing, std::size_t active_limit,
                                            std::uint32_t source_id, std::uint8_t source_deck)
{
    // The clamp keeps a limit above the array size from reading past the decks.
    const std::size_t limit = std::min(active_limit, kViewerDeckCount);
    for (std::size_t k = 0; k < limit; ++k) {
        if (routing.decks[k] == DeckRoute{source_id, source_deck})
            return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_viewer_deck(const LiveDeckState& state, std::uint32_t source_id,
                                            std::uint8_t source_deck)
{
    return find_viewer_deck(state.routing(), state.active_deck_limit(), source_id, source_deck);
}

std::optional<std::size_t> find_viewer_deck_by_source_deck(const DeckRouting& routing,
                                                           std::size_t active_limit, std::uint8_t source_deck)
{
    const std::size_t limit = std::min(active_limit, kViewerDeckCount);
    for (std::size_t k = 0; k < limit; ++k) {
        if (routing.decks[k].source_deck == source_deck)
            return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_viewer_deck_by_source_deck(const LiveDeckState& state,
                                                           std::uint8_t source_deck)
{
    return find_viewer_deck_by_source_deck(state.routing(), state.active_deck_limit(), source_deck);
}

std::optional<std::size_t> choose_source_deck(DeckRouting& routing, std::uint8_t deck,
                                              std::uint8_t source_deck)
{
    // Checked before the subtraction below, where deck 0 would wrap to a huge index.
    if (deck < 1 || deck > kViewerDeckCount)
        return std::nullopt;
    const std::size_t d = deck - 1U;
    const std::uint8_t previous = routing.decks[d].source_deck;
    std::optional<std::size_t> other;
    // Looks through all viewer decks, including those beyond the active limit. With source decks
    // 1, 2, 3, 4 on the first four, giving deck 1 source deck 3 leaves 3, 2, 1, 4 and returns
    // index 2. Source ids stay where they were.
    for (std::size_t e = 0; e < kViewerDeckCount; ++e) {
        if (e != d && routing.decks[e].source_deck == source_deck) {
            other = e;
            break;
        }
    }
    routing.decks[d].source_deck = source_deck;
    if (other)
        routing.decks[*other].source_deck = previous;
    return other;
}

} // namespace qm::feed
