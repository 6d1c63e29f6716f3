// The feed's events as MIDI output: live timecode, beat clock and tempo.
#pragma once

#include <memory>

#include "feed/live/feed_events.hpp"
#include "midi/midi_out.hpp"

namespace qm::midi {

// Each event tries the handle's lock once and drops what it would send when the MIDI thread holds it
// or no output is open: the processing thread never waits for MIDI. Thread-safe: no (the processing
// thread).
class MidiFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit MidiFeedEvents(std::shared_ptr<MidiOutHandle> midi) : midi_(std::move(midi)) {}
    // The tempo when known, then a beat clock tick when the beat moved.
    void on_live_tempo(const feed::LiveTempo& event) override;
    // Frames for the outputs only; the rate byte is the rate held within 0 to 255 (NaN as 0).
    void on_live_timecode(const feed::LiveTimecodeFrame& event) override;

  private:
    template <typename F> void with_midi(F&& send);

    std::shared_ptr<MidiOutHandle> midi_;
};

} // namespace qm::midi
