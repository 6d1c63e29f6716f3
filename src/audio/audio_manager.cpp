// Opening the output: device choice, rate, the two buffer candidates, the stream's errors.
#include "audio/audio_manager.hpp"

#include <system_error>

#include <fmt/format.h>

#include "audio/audio_device_lists.hpp"
#include "audio/audio_feed_events.hpp"
#include "audio/audio_service.hpp"
#include "audio/output_mixer.hpp"
#include "logging/log.hpp"

namespace qm::audio {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr std::uint64_t kErrorLogEvery = 1000;
constexpr std::uint64_t kErrorsLoggedFirst = 3;

std::shared_ptr<spdlog::logger> audio_log()
{
    return log::logger("audio");
}

} // namespace

void on_stream_lost(AudioSharedState& shared, const std::string& error)
{
    audio_log()->error("The audio output device failed ({}); no sound until the settings are applied", error);
    // The mixer is called no more: its timecode stops as if the output had gone off air.
    publish_ltc_off(shared);
}

void log_audio_stream_error(std::atomic<std::uint64_t>& counter, const std::string& error)
{
    // The addition returns the count before this error, so one more makes `n` start at 1. Each
    // concurrent caller gets a number of its own.
    const std::uint64_t n = counter.fetch_add(1, kRelaxed) + 1;
    // A device that keeps failing would otherwise flood the log from the worker thread.
    if (n <= kErrorsLoggedFirst || (n - 1) % kErrorLogEvery == 0) {
        audio_log()->error("an error occurred on stream (occurrence {}): {}", n, error);
    }
}

std::uint32_t settle_sample_rate(std::uint32_t requested, std::uint32_t default_rate,
                                 const Result<std::vector<OutputConfigRange>>& ranges)
{
    if (!ranges) {
        audio_log()->warn("Could not query supported configs ({}); using requested rate {} Hz",
                          ranges.error(), requested);
        return requested;
    }
    std::uint32_t fallback = default_rate;
    for (const auto& range : *ranges) {
        if (range.min_rate <= requested && requested <= range.max_rate) {
            return requested;
        }
        // Overwritten on each pass, so list order decides and not size: with ranges up to 44100
        // and then up to 48000, a request for 96000 ends at 48000.
        fallback = range.max_rate;
    }
    audio_log()->warn("Requested sample rate {} Hz not supported by device; falling back to {} Hz", requested,
                      fallback);
    return fallback;
}

AudioManager::AudioManager(std::shared_ptr<AudioDeviceAccess> access, LtcLogSpawner spawn_log)
    : access_(std::move(access)), spawn_log_(std::move(spawn_log))
{
    // Calling an empty std::function would throw, so the default is put in here once. The lambda
    // narrows the spawner, which also takes a clock, to the two arguments of the stored type.
    if (!spawn_log_) {
        spawn_log_ = [](std::shared_ptr<const AudioSharedState> shared, std::uint64_t frame_rate) {
            return spawn_ltc_status_logger(std::move(shared), frame_rate);
        };
    }
}

AudioManager::~AudioManager()
{
    // Needed before the members go: destroying a std::thread that is still joinable ends the
    // program.
    stop();
}

// Only stores what later calls use and opens nothing. It has to run before reload_output, whose
// mixer is built from the clicks and feed cells held at that moment.
void AudioManager::start(const AudioStartConfig& config, MetronomeSamples samples, AudioFeedCells feed)
{
    std::lock_guard lock(mutex_);
    output_.frame_rate = config.frame_rate;
    output_.buffer_size = config.buffer_size;
    output_.sample_rate = config.sample_rate;
    output_.output_enabled = config.output_enabled;
    output_.device_name.reset();
    // Held as shared constant vectors, so each mixer built later refers to the same samples
    // instead of copying them.
    downbeat_click_ = std::make_shared<const std::vector<float>>(std::move(samples.a));
    beat_click_ = std::make_shared<const std::vector<float>>(std::move(samples.b));
    feed_ = std::move(feed);
}

// Expects `mutex_` to be held by the caller, as the mutex is not recursive. A chosen name that no
// device matches falls back to the default device, so a PCM name is returned either way.
std::string AudioManager::choose_device_locked()
{
    if (!output_.device_name) {
        // No device chosen (the fresh settings): the system's default is what was asked for.
        audio_log()->info("Using default audio output device.");
        return kDefaultPcmName;
    }
    if (auto device = find_output_device_by_name(*access_, *output_.device_name)) {
        return device->pcm_name;
    }
    audio_log()->warn("Using default audio output device.");
    return kDefaultPcmName;
}

// Settles device, default format and rate in that order, then tries the buffer candidates until
// one builds. A stream that is already open is replaced only after its successor was built, so
// when each attempt fails the earlier one stays in place although the result is false.
bool AudioManager::reload_output()
{
    std::lock_guard lock(mutex_);
    // `shared_` is null once stop() has run, and from then on nothing can be opened.
    if (!shared_) {
        return false;
    }
    if (!output_.output_enabled) {
        audio_log()->info("Audio output disabled; not opening an output stream");
        return false;
    }
    // One counter for both candidates of this opening, so the numbering starts again at 1 with
    // each reload. It is shared because the error callback outlives this call.
    auto errors = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::string pcm = choose_device_locked();
    // The name as a successful lookup prints it, the form operators know from earlier versions.
    audio_log()->info("Selected audio output device: Ok({:?})", pcm);

    const auto default_config = access_->default_output_config(pcm);
    if (!default_config) {
        // The device is named: without a sound card the error alone ("cannot open PCM") says not which.
        audio_log()->error("Failed to query default output config for device: {:?}: {}", pcm,
                           default_config.error());
        no_stream_locked();
        return false;
    }
    const std::uint32_t rate = settle_sample_rate(output_.sample_rate, default_config->sample_rate,
                                                  access_->supported_output_configs(pcm));

    struct Candidate
    {
        const char* label;
        std::optional<std::uint32_t> buffer;
    };
    // Order matters: the configured size is tried first, and the empty one leaves the size to the
    // device when the first cannot be built.
    const Candidate candidates[] = {
        {"fixed buffer", static_cast<std::uint32_t>(output_.buffer_size & 0xFFFFFFFFu)},
        {"default buffer", std::nullopt},
    };
    for (const auto& candidate : candidates) {
        const StreamConfig config{default_config->channels, rate, candidate.buffer};
        audio_log()->info("Building audio output stream with config ({}): {}", candidate.label,
                          stream_config_text(config));
        // Built anew for each candidate, because the inputs are moved into the mixer and a failed
        // attempt uses that mixer up. Only shared pointers are copied.
        MixerInputs inputs{shared_,          feed_.live,      feed_.beat_trigger,
                           feed_.beat_cells, downbeat_click_, beat_click_};
        auto mixer = std::make_shared<OutputMixer>(std::move(inputs), static_cast<double>(rate),
                                                   config.channels, output_.frame_rate);
        // The callbacks own what they touch through captured shared pointers. None captures the
        // manager or takes `mutex_`, so they cannot block on the lock this function holds.
        auto stream = access_->build_output_stream(
            pcm, config, [mixer](std::span<float> block) { return mixer->mix_output_buffer(block); },
            [errors](const std::string& error) { log_audio_stream_error(*errors, error); },
            [shared = shared_](const std::string& error) { on_stream_lost(*shared, error); }, wake_);
        if (!stream) {
            audio_log()->warn("build_output_stream failed with {} config: {}", candidate.label,
                              stream.error());
            continue;
        }
        // A failed play counts as occurrence 1 of the stream's errors and does not move on to the
        // next candidate.
        if (auto played = (*stream)->play(); !played) {
            log_audio_stream_error(*errors, played.error());
        }
        output_.stream.reset();
        output_.stream = std::move(stream).value();
        output_.stream_rate = rate;
        // Has to follow the two assignments above, because the conversion reads both the stream
        // and its rate.
        store_offset_locked();
        return true;
    }
    audio_log()->error("Failed to build audio output stream: {}", "all stream configs failed");
    no_stream_locked();
    return false;
}

// Expects `mutex_` to be held. While an earlier stream is still in place its mixer goes on
// publishing the LTC states, so they are left alone.
void AudioManager::no_stream_locked()
{
    // Nothing sends without a stream, whatever the last one said before it was dropped.
    if (!output_.stream && shared_) {
        publish_ltc_off(*shared_);
    }
}

void AudioManager::start_timer(int frame_rate)
{
    std::lock_guard lock(mutex_);
    // A second call while the thread is held changes nothing, not even its frame rate.
    if (ltc_log_.joinable() || !shared_) {
        return;
    }
    try {
        // Raised to 1 before the cast, since a negative rate would turn into a huge unsigned
        // number. The thread gets its own reference to the shared state.
        ltc_log_ = spawn_log_(shared_, static_cast<std::uint64_t>(std::max(frame_rate, 1)));
    } catch (const std::system_error&) {
        // The status log only reports; the output plays on without it.
    }
}

// Leaves the manager without a stream; the new settings are heard only after a reload_output that
// succeeds.
void AudioManager::reconfigure(const AudioOutputConfig& config)
{
    std::lock_guard lock(mutex_);
    output_.sample_rate = config.sample_rate;
    output_.buffer_size = config.buffer_size;
    output_.device_name = config.device_name;
    output_.frame_rate = config.frame_rate;
    output_.stream.reset();
    // The 0 never reaches the offset conversion, which uses this rate only while a stream exists.
    output_.stream_rate = 0;
}

void AudioManager::store_offset_locked()
{
    if (!shared_) {
        return;
    }
    // The offset is heard in frames of the stream, so a fallback rate must not shorten it.
    const std::uint32_t rate = output_.stream ? output_.stream_rate : output_.sample_rate;
    // An offset of 10 ms becomes 480 frames at 48000 Hz but 441 at 44100 Hz, so it is converted
    // again whenever the mix or the stream changes.
    shared_->metronome_offset_samples.store(metronome_offset_samples(output_.metronome_offset_ms, rate),
                                            kRelaxed);
}

void AudioManager::set_mix(const AudioMix& mix)
{
    std::lock_guard lock(mutex_);
    if (!shared_) {
        return;
    }
    AudioSharedState& s = *shared_;
    // Each word is stored on its own, so a mixer running meanwhile may see part of the new mix
    // with part of the old.
    s.ltc_enabled.store(mix.ltc_enabled, kRelaxed);
    s.timecode_gain.store(mix.ltc_gain, kRelaxed);
    s.metronome_enabled.store(mix.metronome_enabled, kRelaxed);
    s.metronome_gain.store(mix.metronome_gain, kRelaxed);
    // Kept in milliseconds as well, so that a later stream at another rate can convert it afresh.
    output_.metronome_offset_ms = mix.metronome_offset_ms;
    store_offset_locked();
    s.ltc_channel_mask.store(mix.ltc_channel_mask, kRelaxed);
    s.ltc_b_channel_mask.store(mix.ltc_b_channel_mask, kRelaxed);
    s.metro_channel_mask.store(mix.metro_channel_mask, kRelaxed);
    // An idle stream reads the new mix; one with nothing to play goes back to sleep.
    wake_->ring();
}

std::optional<std::uint32_t> AudioManager::stream_rate() const
{
    std::lock_guard lock(mutex_);
    if (!output_.stream) {
        return std::nullopt;
    }
    return output_.stream_rate;
}

bool AudioManager::has_stream() const
{
    std::lock_guard lock(mutex_);
    return output_.stream != nullptr;
}

std::shared_ptr<feed::FeedEventListener> AudioManager::feed_events()
{
    std::lock_guard lock(mutex_);
    if (!shared_) {
        return nullptr;
    }
    // Holds the live view and shared state of this moment; a later start does not reach a listener
    // already handed out.
    return std::make_shared<AudioFeedEvents>(feed_.live, shared_, wake_);
}

// Can be called again: the second time there is no stream, state or thread left to end. Clearing
// `shared_` also makes later calls to reload_output, start_timer and set_mix return early.
void AudioManager::stop()
{
    std::thread log_thread;
    {
        std::lock_guard lock(mutex_);
        output_.stream.reset();
        if (shared_) {
            // Raises the flag and wakes the thread while the state is still reachable here;
            // without it the join below would wait forever.
            stop_ltc_status_logger(*shared_);
        }
        shared_.reset();
        // Moved out so that the join happens without the lock, and other callers are not held up
        // until the thread has ended.
        log_thread = std::move(ltc_log_);
    }
    if (log_thread.joinable()) {
        log_thread.join();
    }
}

} // namespace qm::audio
