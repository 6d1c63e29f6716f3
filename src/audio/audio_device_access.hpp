// The audio device access seam: PCM devices with their hints, their configurations and float output streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/wake_word.hpp"
#include "util/result.hpp"

namespace qm::audio {

// The PCM name of the host's default device and how it is described.
inline constexpr const char* kDefaultPcmName = "default";
inline constexpr const char* kDefaultPcmDescription = "Default Audio Device";

// A hint's direction; a hint that names none serves both.
enum class PcmDirection
{
    kBoth,
    kOutput,
    kInput,
};

// One enumerated device as its hint describes it.
struct AudioDeviceInfo
{
    std::string pcm_name;
    std::optional<std::string> description;
    PcmDirection direction = PcmDirection::kBoth;
    bool operator==(const AudioDeviceInfo&) const = default;
};

// The configuration a device proposes when nothing is asked for.
struct DefaultOutputConfig
{
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    bool operator==(const DefaultOutputConfig&) const = default;
};

// One supported output range; `buffer_min`/`buffer_max` are period sizes in frames, when the device says.
struct OutputConfigRange
{
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::optional<std::uint32_t> buffer_min;
    std::optional<std::uint32_t> buffer_max;
    bool operator==(const OutputConfigRange&) const = default;
};

// What a stream is built with; no `buffer_frames` leaves the period to the device.
struct StreamConfig
{
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<std::uint32_t> buffer_frames;
    bool operator==(const StreamConfig&) const = default;
};

// "StreamConfig { channels: 2, sample_rate: 48000, buffer_size: Fixed(512) }" or "... Default }".
std::string stream_config_text(const StreamConfig& config);

// What a filled block tells the stream.
enum class StreamDemand : std::uint8_t
{
    // Play the block.
    kPlay,
    // The block is silence, and so is every block until the stream's wake word rings: the stream may
    // stop its device and sleep (calling again at a ring, and early at times).
    kIdle,
};

// Fills a block of interleaved float frames; called on the stream's worker thread.
using StreamDataCallback = std::function<StreamDemand(std::span<float> block)>;
// Told every error of a running stream, on the stream's worker thread.
using StreamErrorCallback = std::function<void(const std::string& error)>;
// Told once, on the stream's worker thread, that the device failed for good (an error it cannot recover
// from): the stream then calls back no more and leaves the device alone until it is dropped.
using StreamLostCallback = std::function<void(const std::string& error)>;

// A built output stream; dropping it stops the sound and ends its worker. Thread-safe: no.
class OutputStream
{
  public:
    virtual ~OutputStream() = default;
    virtual Result<void> play() = 0;
};

// Enumerates PCM devices and builds float output streams on them, by PCM name. Thread-safe: yes.
class AudioDeviceAccess
{
  public:
    virtual ~AudioDeviceAccess() = default;
    // Every PCM the host lists (the default device is not among them); a failed enumeration is empty.
    virtual std::vector<AudioDeviceInfo> enumerate() = 0;
    virtual Result<DefaultOutputConfig> default_output_config(const std::string& pcm_name) = 0;
    virtual Result<std::vector<OutputConfigRange>> supported_output_configs(const std::string& pcm_name) = 0;
    // A fixed `buffer_frames` the device cannot take as its period fails the build. An idle stream sleeps
    // until `wake` rings; dropping the stream rings it too. `lost` may be empty.
    virtual Result<std::unique_ptr<OutputStream>>
    build_output_stream(const std::string& pcm_name, const StreamConfig& config, StreamDataCallback data,
                        StreamErrorCallback error, StreamLostCallback lost,
                        std::shared_ptr<WakeWord> wake) = 0;
};

} // namespace qm::audio
