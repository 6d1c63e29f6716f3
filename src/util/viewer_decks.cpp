// Viewer decks that have no feed source yet.
#include "util/viewer_decks.hpp"

namespace qm {

// Moves the caller's range past an index before testing it, so the next call resumes behind the
// last result; the collecting function repeats this on its own copy.
std::optional<int> next_free_viewer_deck(ViewerDeckRange& range, const DeckSourceLookup& source_of)
{
    while (range.next < range.end) {
        const int deck = range.next++;
        if (deck < 0) {
            continue;
        }
        // Decided before the lookup, which therefore sees only indices 0 to 5.
        if (deck >= kViewerDeckCount) {
            return deck;
        }
        const std::optional<std::uint32_t> source = source_of(deck);
        if (source && *source == 0) {
            return deck;
        }
    }
    return std::nullopt;
}

std::vector<int> collect_free_viewer_decks(ViewerDeckRange range, const DeckSourceLookup& source_of)
{
    std::vector<int> decks;
    while (const auto deck = next_free_viewer_deck(range, source_of)) {
        decks.push_back(*deck);
    }
    return decks;
}

} // namespace qm
