// What the processing thread saw happen, published once; each output maps it to its own wire format
// in its own folder.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
    double beat_position = 0.0; // where in the beat grid the deck stands (the fraction is the phase)
    std::chrono::steady_clock::time_point at{}; // when the time packet carrying beat_position came in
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

// A viewer deck's (1-based) timecode moved to another frame while a view of every deck's timecode is
// wanted (the web viewer's or the sharing's Deck Grid mode).
struct DeckTimecode
{
    std::uint8_t deck = 0;
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    double rate = 0.0;      // frames per second
    double elapsed = 0.0;   // seconds played, at least 0
    double remaining = 0.0; // seconds left, at least 0
    std::string_view title; // empty before the deck's first metadata
};

// A viewer deck's title differs from the one it had; the titles of viewer decks 1 to 6 as they are now
// (empty for a deck without one).
struct DeckTitlesChanged
{
    std::array<std::string_view, 6> titles;
};

// The mixer source's upfaders as the viewer decks see them: one level per deck up to the deck count,
// 0 for a deck no upfader is routed to.
struct DeckFaderLevels
{
    std::array<double, 6> levels{};
    std::size_t count = 0;
};

// The live deck's title and artist, when either or the live deck changed, and again every few seconds
// while they stay the same. Empty without a live deck or its metadata.
struct LiveTrackTexts
{
    std::string_view title;
    std::string_view artist;
};

// The next cue of the live deck's track ahead of the playhead, on every refresh that finds one.
struct NextCueAhead
{
    std::string_view label;
    std::uint32_t count = 0;     // the countdown number shown
    std::uint64_t remaining = 0; // seconds, or quarter beats when `in_beats` (a beat-synced cue)
    bool in_beats = false;
};

// The live timecode reached a new second's first frame; the feed group's leader may announce itself.
struct LeaderTick
{
    std::uint8_t live_deck = 0;
    double position = 0.0; // the live deck's position in seconds, offsets included
};

// A known feed source asked for the waveform of the track on one of its decks; the track's title is
// its key in the waveform cache.
struct WaveformRequested
{
    std::uint32_t source_id = 0;
    std::string_view title;
};

// A chat datagram of the feed group, still encrypted.
struct ChatDatagram
{
    const std::vector<std::uint8_t>& datagram;
};

// A batch of events has been handled and the live state published: what the display shows may have
// moved.
struct LiveStatePublished
{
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
    virtual void on_deck_timecode(const DeckTimecode& event) { (void)event; }
    virtual void on_deck_titles_changed(const DeckTitlesChanged& event) { (void)event; }
    virtual void on_deck_fader_levels(const DeckFaderLevels& event) { (void)event; }
    virtual void on_live_track_texts(const LiveTrackTexts& event) { (void)event; }
    virtual void on_next_cue(const NextCueAhead& event) { (void)event; }
    virtual void on_leader_tick(const LeaderTick& event) { (void)event; }
    virtual void on_waveform_requested(const WaveformRequested& event) { (void)event; }
    virtual void on_chat_datagram(const ChatDatagram& event) { (void)event; }
    virtual void on_live_state_published(const LiveStatePublished& event) { (void)event; }
};

} // namespace qm::feed
