// The UI events the controller raises for the features' UI sides, after its own handling, on the UI
// thread (UiRoutes::events); each valid during the call only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm::services::ui_event {

// A cache file of a track arrived and the controller loaded it for a deck that shows the track: one event
// per such deck. Not raised for a broken waveform or beat grid it removed (the decks keep what they
// show until a good copy arrives).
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

// A deck's waveform was reloaded; `key` is that of the track the deck shows.
struct DeckReloaded
{
    std::size_t deck = 0; // 0-5
    const std::string& key;
};

// The feed's sources as the source pickers now list them ("Local" for this machine), raised when the
// list the controller shows changed.
struct SourceListShown
{
    const std::vector<std::string>& addresses;
};

} // namespace qm::services::ui_event
