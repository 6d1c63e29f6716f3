// What the processing thread saw happen, published once; each output maps it to its own wire format
// in its own folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// A time packet of a viewer deck (1-based).
struct DeckTime
{
    std::uint8_t deck = 0;
    double position = 0.0; // seconds
    double length = 0.0;   // seconds
    double bpm = 0.0;
    double pitch = 0.0;
    std::uint8_t beat = 0; // the beat in the bar
};

// A viewer deck's (1-based) title, artist or album differs from its previous metadata, or the deck had
// none; follows the deck's TrackMetadata.
struct TrackChanged
{
    std::uint8_t deck = 0;
    std::string title;
    std::string artist;
    std::string album;
};

// The live deck's tempo on every refresh, and whether its beat moved past the one last announced (also
// while the tempo is unknown, when no LiveBeat follows).
struct LiveTempo
{
    double bpm = 0.0;
    bool new_beat = false;
};

// One frame of the live timecode (a missed frame comes first, as its own event). `outputs`: the frame
// goes to the timecode outputs (the live flag is on and the timecode runs on).
struct LiveTimecodeFrame
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    double rate = 0.0; // frames per second
    bool outputs = false;
};

// The cues the live deck passed in one step, in firing order; `label` is the last one's.
struct CuesFired
{
    std::vector<std::uint32_t> cue_ids;
    std::string label;
};

// Called on the processing thread in registration order; must not wait. Thread-safe: no.
class FeedEventListener
{
  public:
    virtual ~FeedEventListener() = default;
    virtual void on_deck_time(const DeckTime& event) { (void)event; }
    virtual void on_track_metadata(const TrackMetadata& event) { (void)event; }
    virtual void on_track_changed(const TrackChanged& event) { (void)event; }
    virtual void on_mixer_levels(const MixerLevels& event) { (void)event; }
    virtual void on_live_beat(const LiveBeat& event) { (void)event; }
    virtual void on_live_tempo(const LiveTempo& event) { (void)event; }
    virtual void on_live_timecode(const LiveTimecodeFrame& event) { (void)event; }
    virtual void on_cues_fired(const CuesFired& event) { (void)event; }
};

} // namespace qm::feed
