// The audio device access on ALSA PCMs: hints, hardware parameter ranges and a float output worker.
#pragma once

#include <chrono>

#include "audio/audio_device_access.hpp"

namespace qm::audio {

// Channel counts above this are not offered: plugin PCMs report about 2^30.
inline constexpr unsigned kMaxOfferedChannels = 64;

// FLOAT_LE interleaved streams; the period is exactly the fixed buffer, the device buffer about two
// periods. The worker writes and recovers with snd_pcm_recover; an error that cannot be recovered (a
// lost device, a sound server gone) ends the writing: the stream tells `lost` and the worker sleeps until
// the stream is dropped. ALSA's own error printer goes to the "audio" log. An idle data callback stops the
// device (once a device buffer of silence has played out what came before) and the worker sleeps on the wake
// word until there is something to play, when it prepares the device again. Thread-safe: yes.
class AlsaAudioDeviceAccess final : public AudioDeviceAccess
{
  public:
    AlsaAudioDeviceAccess();
    std::vector<AudioDeviceInfo> enumerate() override;
    Result<DefaultOutputConfig> default_output_config(const std::string& pcm_name) override;
    Result<std::vector<OutputConfigRange>> supported_output_configs(const std::string& pcm_name) override;
    Result<std::unique_ptr<OutputStream>>
    build_output_stream(const std::string& pcm_name, const StreamConfig& config, StreamDataCallback data,
                        StreamErrorCallback error, StreamLostCallback lost,
                        std::shared_ptr<WakeWord> wake) override;
};

} // namespace qm::audio
