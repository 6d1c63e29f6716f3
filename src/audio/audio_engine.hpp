// The audio manager's interface: LTC and metronome output, the "ltc-log" timer and the settings it takes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_shared_state.hpp"
#include "audio/metronome.hpp"
#include "feed/live/feed_events.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/output_sinks.hpp"

namespace qm::audio {

// The output settings the audio manager holds at start (before the configured device is known).
struct AudioStartConfig
{
    double frame_rate = 30.0;
    std::uint64_t buffer_size = 512;
    std::uint32_t sample_rate = 44100;
    bool output_enabled = true;
};

// The output settings a restart stores before the output is reopened.
struct AudioOutputConfig
{
    std::uint32_t sample_rate = 44100;
    double frame_rate = 30.0;
    std::uint64_t buffer_size = 512;
    std::optional<std::string> device_name;
    bool operator==(const AudioOutputConfig&) const = default;
};

// The mix the audio worker reads.
struct AudioMix
{
    bool ltc_enabled = false;
    float ltc_gain = 1.0F;
    bool metronome_enabled = false;
    float metronome_gain = 1.0F;
    // Turned into frames at the rate the output runs.
    float metronome_offset_ms = 0.0F;
    std::uint32_t ltc_channel_mask = 0;
    std::uint32_t ltc_b_channel_mask = 0;
    std::uint32_t metro_channel_mask = 0;
    bool operator==(const AudioMix&) const = default;
};

// What the feed thread writes for the output: the live deck state, the beat signal (the processing
// thread's metronome phase cell) and the beat period.
struct AudioFeedCells
{
    std::shared_ptr<const feed::LiveView> live = std::make_shared<feed::LiveView>();
    std::shared_ptr<BeatTrigger> beat_trigger = std::make_shared<BeatTrigger>(0);
    std::shared_ptr<const BeatCells> beat_cells = std::make_shared<BeatCells>();
};

// The audio manager: LTC and metronome output and the "ltc-log" timer thread. Thread-safe: yes.
class AudioEngine
{
  public:
    virtual ~AudioEngine() = default;
    virtual void start(const AudioStartConfig& config, MetronomeSamples samples, AudioFeedCells feed) = 0;
    // Opens the output for the stored settings. True when an output is open again; failures are the
    // engine's own to log.
    virtual bool reload_output() = 0;
    // Starts the timer thread with the frame rate as a whole number (at least 1).
    virtual void start_timer(int frame_rate) = 0;
    // Raises the restart flag, stores the settings and drops the current output stream.
    virtual void reconfigure(const AudioOutputConfig& config) = 0;
    virtual void set_mix(const AudioMix& mix) = 0;
    virtual void stop() = 0;
    // What the processing thread tells so that an output resting off air plays again when the program
    // goes on air; null when no output needs it. Called after start.
    virtual std::shared_ptr<feed::FeedEventListener> feed_events() { return nullptr; }
};

} // namespace qm::audio
