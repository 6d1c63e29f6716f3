// Viewer decks that have no feed source yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

constexpr int kViewerDeckCount = 6;

// A half-open range of viewer-deck indices (0-based), consumed from its start.
struct ViewerDeckRange
{
    int next = 0;
    int end = kViewerDeckCount;
};

// The source id assigned to a viewer deck (0 = none), read under the routing state's lock;
// none when the routing state cannot be read, and the deck then counts as taken.
using DeckSourceLookup = std::function<std::optional<std::uint32_t>(int viewer_deck)>;

// The next index of the range whose deck has no source (indices above 5 count as free), or none
// when the range is used up. Calls the lookup once per index and holds nothing between calls.
// Thread-safe: yes, as far as the lookup is.
std::optional<int> next_free_viewer_deck(ViewerDeckRange& range, const DeckSourceLookup& source_of);

// Every free viewer deck of the range, in order.
std::vector<int> collect_free_viewer_decks(ViewerDeckRange range, const DeckSourceLookup& source_of);

} // namespace qm
