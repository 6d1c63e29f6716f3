// The audio manager's interface: LTC and metronome output, the "ltc-log" timer and the settings it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/metronome.hpp"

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
    std::int32_t metronome_offset_samples = 0;
    std::uint32_t ltc_channel_mask = 0;
    std::uint32_t ltc_b_channel_mask = 0;
    std::uint32_t metro_channel_mask = 0;
    bool operator==(const AudioMix&) const = default;
};

// The audio manager: LTC and metronome output and the "ltc-log" timer thread. Thread-safe: yes.
class AudioEngine
{
  public:
    virtual ~AudioEngine() = default;
    virtual void start(const AudioStartConfig& config, MetronomeSamples samples) = 0;
    // Opens the output for the stored settings. True when an output is open again; failures are the
    // engine's own to log.
    virtual bool reload_output() = 0;
    // Starts the timer thread with the frame rate as a whole number (at least 1).
    virtual void start_timer(int frame_rate) = 0;
    // Raises the restart flag, stores the settings and drops the current output stream.
    virtual void reconfigure(const AudioOutputConfig& config) = 0;
    virtual void set_mix(const AudioMix& mix) = 0;
    virtual void stop() = 0;
};

} // namespace qm::audio
