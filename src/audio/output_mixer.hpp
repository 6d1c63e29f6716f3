// The audio stream's data callback: LTC A, LTC B and the metronome click routed to output channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_device_access.hpp"
#include "audio/audio_shared_state.hpp"
#include "audio/ltc_track.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/output_sinks.hpp"

namespace qm::audio {

// The shared records a mixer reads; the very instances the settings and the feed thread write.
struct MixerInputs
{
    std::shared_ptr<AudioSharedState> shared = std::make_shared<AudioSharedState>();
    std::shared_ptr<const feed::LiveView> live = std::make_shared<feed::LiveView>();
    std::shared_ptr<BeatTrigger> beat_trigger = std::make_shared<BeatTrigger>(0);
    std::shared_ptr<const BeatCells> beat_cells = std::make_shared<BeatCells>();
    // Played one sample per output frame at whatever rate the stream runs; empty sounds are silent.
    std::shared_ptr<const std::vector<float>> downbeat_click = std::make_shared<std::vector<float>>();
    std::shared_ptr<const std::vector<float>> beat_click = std::make_shared<std::vector<float>>();
};

// One per opened stream: both tracks start off and no click sounds. Thread-safe: no (the stream's
// worker thread owns it), Realtime-safe: yes for mix_output_buffer.
class OutputMixer
{
  public:
    // Allocates everything the callback will need. Thread-safe: yes, Realtime-safe: no.
    OutputMixer(MixerInputs inputs, double sample_rate, std::size_t channel_count, double frame_rate);

    // Fills a block of interleaved frames of channel-count samples; samples past the last whole
    // frame are zeroed. Takes no lock and allocates nothing. kIdle when nothing may sound (off air or
    // LTC off, and the metronome off): the block is silence and stays so until the live flag or the
    // mix changes. A click cut off by going idle is dropped, and so is the beat taken by the first
    // buffer after an idle one, since it may have waited there for any time.
    StreamDemand mix_output_buffer(std::span<float> block);

    const MixerInputs& inputs() const { return inputs_; }
    std::size_t channel_count() const { return channel_count_; }

  private:
    void take_beat(bool metronome_enabled, std::int32_t offset);
    // A pending click counts down whole frames; a countdown of N starts it N frames later.
    void count_down_click();

    MixerInputs inputs_;
    LtcTrack ltc_a_;
    LtcTrack ltc_b_;
    double sample_rate_ = 0.0;
    std::size_t channel_count_ = 0;
    // Per channel, the factor of each source for the current buffer (0 where its mask bit is clear).
    std::vector<float> gain_a_;
    std::vector<float> gain_b_;
    std::vector<float> gain_click_;
    std::size_t click_position_ = 0;
    std::uint32_t click_countdown_ = 0;
    bool pending_downbeat_ = false;
    bool click_pending_ = false;
    bool click_downbeat_ = false;
    bool click_playing_ = false;
    bool idle_ = false;
};

} // namespace qm::audio
