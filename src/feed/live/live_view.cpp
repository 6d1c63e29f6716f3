// The live state's read side: whole records, the deck's title with the numbers that name it.
#include "feed/live/live_view.hpp"

#include <algorithm>
#include <mutex>

namespace qm::feed {

// Hands readers whole copies of the deck, routing and configuration records, and answers from them
// which sources are known. Numbers and routing come from sequence-locked records, titles from
// strings under a shared lock per deck; deck_snapshot joins the two by title version.
// is_known_source takes the routing and the deck limit in two separate reads, so they may stem
// from different publishes.
DeckRoute LiveView::deck(std::size_t k) const
{
    if (k >= kViewerDeckCount)
        return {};
    return routing_.read().decks[k];
}

DeckRouting LiveView::routing() const
{
    return routing_.read();
}

DeckNumbers LiveView::deck_numbers(std::size_t k) const
{
    if (k >= kViewerDeckCount)
        return {};
    return numbers_[k].read();
}

DeckSnapshot LiveView::deck_snapshot(std::size_t k) const
{
    DeckSnapshot out;
    if (k >= kViewerDeckCount)
        return out;
    // The title is stored before the numbers that name its version: a reader that finds another
    // version took the two halves of different publishes and reads again.
    for (;;) {
        // Assigns only the DeckNumbers part of out; the title follows once the versions match.
        static_cast<DeckNumbers&>(out) = numbers_[k].read();
        // Held over both the version test and the copy, so the text cannot change between them.
        // Each retry releases it, which lets the writer in.
        std::shared_lock lock(titles_[k].mutex);
        if (titles_[k].version == out.title_version) {
            out.title = titles_[k].text;
            return out;
        }
    }
}

std::string LiveView::deck_title(std::size_t k) const
{
    if (k >= kViewerDeckCount)
        return {};
    std::shared_lock lock(titles_[k].mutex);
    return titles_[k].text;
}

std::array<std::string, kViewerDeckCount> LiveView::deck_titles() const
{
    std::array<std::string, kViewerDeckCount> out;
    for (std::size_t k = 0; k < kViewerDeckCount; ++k)
        out[k] = deck_title(k);
    return out;
}

std::size_t LiveView::active_deck_limit() const
{
    const std::size_t count = configuration_.read().deck_count;
    if (count == 0)
        return 1;
    return std::min(count, kViewerDeckCount);
}

bool is_known_source(const LiveView& view, std::uint32_t source_id)
{
    // Without this test, id 0 would match any route or mixer source that holds 0.
    if (source_id == 0)
        return false;
    const DeckRouting routing = view.routing();
    if (routing.mixer_source == source_id)
        return true;
    const std::size_t limit = view.active_deck_limit();
    // A source routed only to a deck beyond the limit is not known.
    for (std::size_t k = 0; k < limit; ++k) {
        if (routing.decks[k].source_id == source_id)
            return true;
    }
    return false;
}

std::function<bool(std::uint32_t source_id)> known_source_rule(std::shared_ptr<const LiveView> view)
{
    // The rule shares ownership, so the view lives as long as the rule does; a null view knows no
    // source.
    return [view = std::move(view)](std::uint32_t source_id) {
        return view && is_known_source(*view, source_id);
    };
}

std::string source_id_to_text(std::uint32_t source_id)
{
    // The top byte comes first: 0x7F000002 gives 127, 0, 0 and 2.
    return std::to_string((source_id >> 24) & 0xffU) + '.' + std::to_string((source_id >> 16) & 0xffU) + '.' +
           std::to_string((source_id >> 8) & 0xffU) + '.' + std::to_string(source_id & 0xffU);
}

std::string source_address_label(std::uint32_t source_id)
{
    return source_id == 0x7F000002 ? std::string("Local") : source_id_to_text(source_id);
}

} // namespace qm::feed
