// The UI events the controller raises for the features' UI sides, after its own handling, on the UI
// thread (UiRoutes::events); each valid during the call only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm::services::ui_event {

// A cache file of a track arrived and the controller loaded it for a deck that shows the track: one event
// per such deck. Not raised when the arrival left a broken waveform, which the controller removed (the
// decks keep what they show until a good copy arrives).
struct CacheFileArrived
{
    enum class Kind
    {
        waveform,
        beatgrid,
        cues,
    };
    std::size_t deck = 0; // 0-5
    const std::string& key;
    Kind kind = Kind::waveform;
};

// A deck's waveform was reloaded (after the deck's track was copied or swapped there, or asked for
// again): the track the deck shows now, its title as shown (with the fuzzy mark) and its key.
struct DeckReloaded
{
    std::size_t deck = 0; // 0-5
    const std::string& key;
    const std::string& title;
    const std::string& artist;
};

// The feed's sources as the source pickers now list them ("Local" for this machine), raised when the
// list the controller shows changed.
struct SourceListShown
{
    const std::vector<std::string>& addresses;
};

} // namespace qm::services::ui_event
