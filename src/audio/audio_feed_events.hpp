// The feed's refreshes as wake-ups of an idle audio output: going on air starts it again.
#pragma once

#include <memory>

#include "audio/audio_shared_state.hpp"
#include "audio/wake_word.hpp"
#include "feed/live/feed_events.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/output_sinks.hpp"

namespace qm::audio {

// Rings the output's wake word on every refresh that finds the program on air with LTC on, so an output
// that rested off air plays again from the next refresh on, however the live flag moved in between.
// While the output plays that costs one atomic add; the kernel is called only while it rests (the
// metronome and the mix wake it through the settings). Thread-safe: no (the processing thread),
// Realtime-safe: yes.
class AudioFeedEvents final : public feed::FeedEventListener
{
  public:
    AudioFeedEvents(std::shared_ptr<const feed::LiveView> live,
                    std::shared_ptr<const AudioSharedState> shared, std::shared_ptr<WakeWord> wake)
        : live_(std::move(live)), shared_(std::move(shared)), wake_(std::move(wake))
    {
    }
    // Published on every refresh of the live outputs.
    void on_live_tempo(const feed::LiveTempo& event) override;

  private:
    std::shared_ptr<const feed::LiveView> live_;
    std::shared_ptr<const AudioSharedState> shared_;
    std::shared_ptr<WakeWord> wake_;
};

// Writes the live deck's beat into the cells the output's metronome reads, on every new beat: the beat's
// period, whether the deck stands at three quarters of it, and which click the mixer takes next (1 near
// the beat, else 2). Thread-safe: no (the processing thread), Realtime-safe: yes.
class BeatCellsWriter final : public feed::FeedEventListener
{
  public:
    BeatCellsWriter(std::shared_ptr<BeatTrigger> trigger, std::shared_ptr<BeatCells> cells)
        : trigger_(std::move(trigger)), cells_(std::move(cells))
    {
    }
    void on_live_beat(const feed::LiveBeat& event) override;

  private:
    std::shared_ptr<BeatTrigger> trigger_;
    std::shared_ptr<BeatCells> cells_;
};

} // namespace qm::audio
