// Mapping the feed's live tempo and timecode to the MIDI output.
#include "midi/midi_feed_events.hpp"

#include <algorithm>
#include <cmath>

namespace qm::midi {

// Forwards live tempo and timecode to the MIDI sink, each event through one attempt at the
// handle's lock, which is held while `send` runs.
template <typename F> void MidiFeedEvents::with_midi(F&& send)
{
    if (!midi_)
        return;
    std::unique_lock lock(midi_->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !midi_->sink)
        return;
    send(*midi_->sink);
}

void MidiFeedEvents::on_live_tempo(const feed::LiveTempo& event)
{
    with_midi([&](MidiOutSink& midi) {
        if (event.bpm > 0.0)
            midi.send_tempo(event.bpm);
        if (event.new_beat)
            midi.send_beat();
    });
}

void MidiFeedEvents::on_live_timecode(const feed::LiveTimecodeFrame& event)
{
    if (!event.outputs)
        return;
    // NaN is replaced first because `clamp` would pass it through, and converting it to a byte is
    // undefined. The cast truncates: 29.97 becomes 29.
    const double held = std::clamp(std::isnan(event.rate) ? 0.0 : event.rate, 0.0, 255.0);
    with_midi([&](MidiOutSink& midi) {
        midi.send_timecode(event.hours, event.minutes, event.seconds, event.frames,
                           static_cast<std::uint8_t>(held));
    });
}

} // namespace qm::midi
