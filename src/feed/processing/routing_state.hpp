// The live routing record and state.json's routing members, converted both ways.
#pragma once

#include "feed/live/deck_routing.hpp"
#include "state/app_state.hpp"

namespace qm::feed {

// The routing members of a state file.
DeckRouting routing_of(const AppStateFile& state);

// A state file with its routing members replaced; the others (project and chat user names) kept.
AppStateFile with_routing(AppStateFile state, const DeckRouting& routing);

} // namespace qm::feed
