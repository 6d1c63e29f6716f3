// What the processing thread saw happen, published once; each output maps it to its own wire format
// in its own folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm::feed {

// A metadata packet of a viewer deck (1-based), whether or not its text changed.
struct TrackMetadata
{
    std::uint8_t deck = 0;
    std::string title;
    std::string artist;
    std::string album;
};

// The mixer source's faders: upfaders of source decks 1 to 6 and the crossfader.
struct MixerLevels
{
    std::array<double, 6> upfaders{};
    double crossfader = 0.0;
};

// A new beat of the live deck.
struct LiveBeat
{
    double beat = 0.0; // the beat number
    double bpm = 0.0;
    std::uint8_t live_deck = 0;
};

// Called on the processing thread in registration order; must not wait. Thread-safe: no.
class FeedEventListener
{
  public:
    virtual ~FeedEventListener() = default;
    virtual void on_track_metadata(const TrackMetadata& event) { (void)event; }
    virtual void on_mixer_levels(const MixerLevels& event) { (void)event; }
    virtual void on_live_beat(const LiveBeat& event) { (void)event; }
};

} // namespace qm::feed
