// The audio manager: the one output stream, its device and format, and the records the mixer shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_device_access.hpp"
#include "audio/audio_engine.hpp"
#include "audio/audio_shared_state.hpp"
#include "audio/ltc_status_log.hpp"

namespace qm::audio {

// The stream's error callback: counts every error and logs occurrences 1, 2, 3, 1001, 2001, ...
// Thread-safe: yes.
void log_audio_stream_error(std::atomic<std::uint64_t>& counter, const std::string& error);

// The rate a stream opens at: the requested one when a range holds it (or the ranges cannot be read),
// else the last range's maximum (the default configuration's rate when there is no range).
// Thread-safe: yes.
std::uint32_t settle_sample_rate(std::uint32_t requested, std::uint32_t default_rate,
                                 const Result<std::vector<OutputConfigRange>>& ranges);

// The stream's lost callback: an ERROR line, then both LTC outputs off (the stream calls its mixer no
// more). Thread-safe: yes.
void on_stream_lost(AudioSharedState& shared, const std::string& error);

// Spawns the "ltc-log" thread; may throw std::system_error. Swappable so a failed spawn can be tested.
using LtcLogSpawner = std::function<std::thread(std::shared_ptr<const AudioSharedState>, std::uint64_t)>;

// Output state under the manager's lock; the stream's mixer reads only lock-free records.
// Thread-safe: yes.
class AudioManager final : public AudioEngine
{
  public:
    explicit AudioManager(std::shared_ptr<AudioDeviceAccess> access, LtcLogSpawner spawn_log = {});
    ~AudioManager() override;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    void start(const AudioStartConfig& config, MetronomeSamples samples, AudioFeedCells feed) override;
    bool reload_output() override;
    void start_timer(int frame_rate) override;
    void reconfigure(const AudioOutputConfig& config) override;
    void set_mix(const AudioMix& mix) override;
    // Ends the stream and the "ltc-log" thread.
    void stop() override;
    std::shared_ptr<feed::FeedEventListener> feed_events() override;

    std::shared_ptr<const AudioSharedState> shared() const { return shared_; }
    // What wakes every stream of this manager from idle; set_mix rings it.
    const std::shared_ptr<WakeWord>& output_wake() const { return wake_; }
    // The rate of the running stream, if one runs.
    std::optional<std::uint32_t> stream_rate() const;
    bool has_stream() const;

  private:
    struct OutputState
    {
        std::optional<std::string> device_name;
        double frame_rate = 30.0;
        std::uint64_t buffer_size = 512;
        std::uint32_t sample_rate = 44100;
        bool output_enabled = true;
        std::unique_ptr<OutputStream> stream;
        std::uint32_t stream_rate = 0;
        float metronome_offset_ms = 0.0F;
    };
    // The offset in frames at the running stream's rate, the requested one while none runs.
    void store_offset_locked();
    std::string choose_device_locked();
    // A failed opening that leaves no stream turns both LTC outputs off.
    void no_stream_locked();

    std::shared_ptr<AudioDeviceAccess> access_;
    LtcLogSpawner spawn_log_;
    std::shared_ptr<AudioSharedState> shared_ = std::make_shared<AudioSharedState>();
    const std::shared_ptr<WakeWord> wake_ = std::make_shared<WakeWord>();
    AudioFeedCells feed_;
    std::shared_ptr<const std::vector<float>> downbeat_click_ = std::make_shared<std::vector<float>>();
    std::shared_ptr<const std::vector<float>> beat_click_ = std::make_shared<std::vector<float>>();
    mutable std::mutex mutex_;
    OutputState output_;
    std::thread ltc_log_;
};

} // namespace qm::audio
