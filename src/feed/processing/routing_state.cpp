// The live routing record and state.json's routing members.
#include "feed/processing/routing_state.hpp"

namespace qm::feed {

// Two mirrored conversions move routing between the state file's parallel arrays and the per-deck
// records, index i standing for the same viewer deck on both sides.
DeckRouting routing_of(const AppStateFile& state)
{
    DeckRouting routing;
    for (std::size_t i = 0; i < kViewerDeckCount; ++i) {
        routing.decks[i] = DeckRoute{state.sources[i], state.deck_assignments[i]};
    }
    routing.mixer_source = state.mixer_source;
    routing.mixer_deck = state.mixer_assignment;
    return routing;
}

// `state` is a copy, so the caller's own is unchanged. A routing member handled in only one of the
// two functions would be lost on a round trip.
AppStateFile with_routing(AppStateFile state, const DeckRouting& routing)
{
    for (std::size_t i = 0; i < kViewerDeckCount; ++i) {
        state.sources[i] = routing.decks[i].source_id;
        state.deck_assignments[i] = routing.decks[i].source_deck;
    }
    state.mixer_source = routing.mixer_source;
    state.mixer_assignment = routing.mixer_deck;
    return state;
}

} // namespace qm::feed
