// The deck routing record: which feed source and source deck each viewer deck follows, and the mixer's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm::feed {

inline constexpr std::size_t kViewerDeckCount = 6;

// One viewer deck's route: the feed source it follows (0: none) and that source's deck number.
struct DeckRoute
{
    std::uint32_t source_id = 0;
    std::uint8_t source_deck = 0;

    bool operator==(const DeckRoute&) const = default;
};

// The whole routing, taken or published as one piece. Viewer deck k starts on source deck k + 1.
struct DeckRouting
{
    std::array<DeckRoute, kViewerDeckCount> decks{{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}};
    std::uint32_t mixer_source = 0;
    std::uint8_t mixer_deck = 0;

    bool operator==(const DeckRouting&) const = default;
};

} // namespace qm::feed
