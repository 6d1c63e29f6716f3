// The live state's writer, the BRV processing thread, over the read-only view its readers take.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "feed/live/live_view.hpp"
#include "feed/live/source_list.hpp"
#include "util/seq_locked.hpp"
#include "util/triple_buffer.hpp"

namespace qm::feed {

// The live state's one writer side over its read-only view: the processing thread publishes each
// record whole (start-up and tests stand in for it before it runs). The source list is a hand-off of its
// own, which the UI thread is handed alone. Thread-safe: publish from the one writer; read from any thread.
class LiveDeckState final : public LiveView
{
  public:
    LiveDeckState() = default;

    // Realtime-safe: yes.
    void publish_live(const LiveSnapshot& live);
    void publish_configuration(const LiveConfiguration& configuration)
    {
        configuration_.publish(configuration);
    }
    void publish_routing(const DeckRouting& routing) { routing_.publish(routing); }
    // Publishes deck k's numbers with its current title (`title_version` is ignored). Realtime-safe: yes.
    void publish_deck_numbers(std::size_t k, const DeckNumbers& numbers);
    // Publishes deck k's numbers and title as one; true when the title differs from the published one.
    bool publish_deck(std::size_t k, const DeckNumbers& numbers, std::string_view title);

    // The feed's senders for the source pickers: published by the processing thread, taken by the UI
    // thread when it handles app_command::SourceListChanged.
    SourceListSlot source_list;
};

// The state's source list alone, for the UI thread, sharing the state's life; null for no state.
std::shared_ptr<SourceListSlot> source_list_slot(const std::shared_ptr<LiveDeckState>& state);

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The first viewer deck k below the active limit assigned to (source_id, source_deck).
std::optional<std::size_t> find_viewer_deck(const DeckRouting& routing, std::size_t active_limit,
                                            std::uint32_t source_id, std::uint8_t source_deck);
std::optional<std::size_t> find_viewer_deck(const LiveDeckState& state, std::uint32_t source_id,
                                            std::uint8_t source_deck);

// The first viewer deck k below the active limit fed by source deck d of any source.
std::optional<std::size_t> find_viewer_deck_by_source_deck(const DeckRouting& routing,
                                                           std::size_t active_limit,
                                                           std::uint8_t source_deck);
std::optional<std::size_t> find_viewer_deck_by_source_deck(const LiveDeckState& state,
                                                           std::uint8_t source_deck);

// A routing with viewer deck `deck` (1-6) showing `source_deck`; a viewer deck that showed it takes
// the deck's old one, so two viewer decks never share a source deck through this change. Returns the
// other viewer deck's index when there was a swap. Decks out of range change nothing.
std::optional<std::size_t> choose_source_deck(DeckRouting& routing, std::uint8_t deck,
                                              std::uint8_t source_deck);

} // namespace qm::feed
