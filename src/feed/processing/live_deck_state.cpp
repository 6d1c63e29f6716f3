// Live deck state: title locks, active deck limit and the source-to-viewer-deck lookup.
#include "feed/processing/live_deck_state.hpp"

#include <algorithm>
#include <mutex>

namespace qm::feed {

LiveDeckState::LiveDeckState()
{
    for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
        decks[k].source_deck.store(static_cast<std::uint8_t>(k + 1), std::memory_order_relaxed);
    }
}

std::string LiveDeckState::deck_title(std::size_t k) const
{
    if (k >= kViewerDeckCount)
        return {};
    std::shared_lock lock(titles_[k].mutex);
    return titles_[k].text;
}

bool LiveDeckState::exchange_deck_title(std::size_t k, std::string_view title)
{
    if (k >= kViewerDeckCount)
        return false;
    std::unique_lock lock(titles_[k].mutex);
    if (titles_[k].text == title)
        return false;
    titles_[k].text.assign(title);
    return true;
}

std::array<std::string, kViewerDeckCount> LiveDeckState::deck_titles() const
{
    std::array<std::string, kViewerDeckCount> out;
    for (std::size_t k = 0; k < kViewerDeckCount; ++k)
        out[k] = deck_title(k);
    return out;
}

std::size_t LiveDeckState::active_deck_limit() const
{
    const std::size_t count = deck_count.load(std::memory_order_relaxed);
    if (count == 0)
        return 1;
    return std::min(count, kViewerDeckCount);
}

std::optional<std::size_t> find_viewer_deck(const LiveDeckState& state, std::uint32_t source_id,
                                            std::uint8_t source_deck)
{
    const std::size_t limit = state.active_deck_limit();
    for (std::size_t k = 0; k < limit; ++k) {
        const auto& deck = state.decks[k];
        if (deck.source_deck.load(std::memory_order_relaxed) == source_deck &&
            deck.source_id.load(std::memory_order_relaxed) == source_id) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> find_viewer_deck_by_source_deck(const LiveDeckState& state,
                                                           std::uint8_t source_deck)
{
    const std::size_t limit = state.active_deck_limit();
    for (std::size_t k = 0; k < limit; ++k) {
        if (state.decks[k].source_deck.load(std::memory_order_relaxed) == source_deck)
            return k;
    }
    return std::nullopt;
}

bool is_known_source(const LiveDeckState& state, std::uint32_t source_id)
{
    if (source_id == 0)
        return false;
    if (state.mixer_source.load(std::memory_order_relaxed) == source_id)
        return true;
    const std::size_t limit = state.active_deck_limit();
    for (std::size_t k = 0; k < limit; ++k) {
        if (state.decks[k].source_id.load(std::memory_order_relaxed) == source_id)
            return true;
    }
    return false;
}

std::function<bool(std::uint32_t source_id)> known_source_rule(std::shared_ptr<const LiveDeckState> state)
{
    return [state = std::move(state)](std::uint32_t source_id) {
        return state && is_known_source(*state, source_id);
    };
}

std::string source_id_to_text(std::uint32_t source_id)
{
    return std::to_string((source_id >> 24) & 0xffU) + '.' + std::to_string((source_id >> 16) & 0xffU) + '.' +
           std::to_string((source_id >> 8) & 0xffU) + '.' + std::to_string(source_id & 0xffU);
}

} // namespace qm::feed
