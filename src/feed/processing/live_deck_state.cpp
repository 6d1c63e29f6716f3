// Live deck state: title locks, active deck limit and the source-to-viewer-deck lookup.
#include "feed/processing/live_deck_state.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

namespace qm::feed {

namespace {

std::uint64_t pack(std::uint32_t source_id, std::uint8_t deck)
{
    return (static_cast<std::uint64_t>(deck) << 32) | source_id;
}

DeckRoute unpack(std::uint64_t word)
{
    return DeckRoute{static_cast<std::uint32_t>(word & 0xffffffffU), static_cast<std::uint8_t>(word >> 32)};
}

// Runs `read` until it saw no publish in between; the writer holds the odd sequence for a few
// stores only, so the wait is short, and the yield keeps a preempted writer from being starved.
template <class Read> void read_consistent(const std::atomic<std::uint32_t>& sequence, const Read& read)
{
    for (unsigned attempt = 0;; ++attempt) {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1U) == 0) {
            read();
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before)
                return;
        }
        if (attempt >= 64)
            std::this_thread::yield();
    }
}

} // namespace

LiveDeckState::LiveDeckState()
{
    publish_routing(DeckRouting{});
}

void LiveDeckState::note_display_change()
{
    // Sequentially consistent with sleep_display's store and re-read: either the sleeper sees this
    // change or this call sees the sleeper.
    display_changes_.fetch_add(1);
    if (!display_asleep_.load() || !display_asleep_.exchange(false)) {
        return;
    }
    // Run under the lock, so that once wake_display returns no waker runs any more.
    const std::lock_guard lock(waker_mutex_);
    if (display_waker_) {
        display_waker_();
        display_waker_ = nullptr;
    }
}

void LiveDeckState::sleep_display(std::function<void()> waker)
{
    {
        const std::lock_guard lock(waker_mutex_);
        display_waker_ = std::move(waker);
    }
    display_asleep_.store(true);
}

void LiveDeckState::wake_display()
{
    display_asleep_.store(false);
    const std::lock_guard lock(waker_mutex_);
    display_waker_ = nullptr;
}

DeckRoute LiveDeckState::deck(std::size_t k) const
{
    if (k >= kViewerDeckCount)
        return {};
    std::uint64_t word = 0;
    read_consistent(routing_sequence_, [&] { word = routing_words_[k].load(std::memory_order_relaxed); });
    return unpack(word);
}

DeckRouting LiveDeckState::routing() const
{
    std::array<std::uint64_t, kViewerDeckCount + 1> words{};
    read_consistent(routing_sequence_, [&] {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = routing_words_[i].load(std::memory_order_relaxed);
    });
    DeckRouting out;
    for (std::size_t k = 0; k < kViewerDeckCount; ++k)
        out.decks[k] = unpack(words[k]);
    const DeckRoute mixer = unpack(words[kViewerDeckCount]);
    out.mixer_source = mixer.source_id;
    out.mixer_deck = mixer.source_deck;
    return out;
}

void LiveDeckState::publish_routing(const DeckRouting& routing)
{
    const std::uint32_t sequence = routing_sequence_.load(std::memory_order_relaxed);
    routing_sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
        routing_words_[k].store(pack(routing.decks[k].source_id, routing.decks[k].source_deck),
                                std::memory_order_relaxed);
    }
    routing_words_[kViewerDeckCount].store(pack(routing.mixer_source, routing.mixer_deck),
                                           std::memory_order_relaxed);
    routing_sequence_.store(sequence + 2, std::memory_order_release);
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

std::optional<std::size_t> find_viewer_deck(const DeckRouting& routing, std::size_t active_limit,
                                            std::uint32_t source_id, std::uint8_t source_deck)
{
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

bool is_known_source(const LiveDeckState& state, std::uint32_t source_id)
{
    if (source_id == 0)
        return false;
    const DeckRouting routing = state.routing();
    if (routing.mixer_source == source_id)
        return true;
    const std::size_t limit = state.active_deck_limit();
    for (std::size_t k = 0; k < limit; ++k) {
        if (routing.decks[k].source_id == source_id)
            return true;
    }
    return false;
}

std::optional<std::size_t> choose_source_deck(DeckRouting& routing, std::uint8_t deck,
                                              std::uint8_t source_deck)
{
    if (deck < 1 || deck > kViewerDeckCount)
        return std::nullopt;
    const std::size_t d = deck - 1U;
    const std::uint8_t previous = routing.decks[d].source_deck;
    std::optional<std::size_t> other;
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
