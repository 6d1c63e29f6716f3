// ALSA PCM enumeration, configuration queries and the output worker thread.
#include "audio/alsa_audio_device_access.hpp"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace qm::audio {

namespace {

// Lists ALSA PCMs, reads what they can do and plays float blocks on them. Queries and builds start
// alike: a non-blocking handle is opened and its parameter space narrowed to interleaved floats.
// Pcm owns that handle until a finished build passes it to an AlsaOutputStream. The stream's
// worker then loops: it paces itself, has the data callback fill a block, and writes that block
// one period at a time. Other threads reach the worker through the stop flag and the wake word,
// which also ends the sleep of an idle or lost stream.
constexpr std::uint32_t kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;
// Longest single wait for room or pacing sleep, in milliseconds. The stop flag is read again after
// each, so a stream being dropped does not wait long for its worker.
constexpr int kWaitMs = 50;

// ALSA prints its own diagnostics to stderr unless told otherwise.
void alsa_error_printer(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    // vsnprintf cuts a longer message to 511 characters and a terminator instead of running past
    // the array.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    log::logger("audio")->debug("ALSA {}:{} ({}): {}{}", file ? file : "?", line, function ? function : "?",
                                text, err != 0 ? fmt::format(": {}", snd_strerror(err)) : std::string());
}

std::string alsa_error(const char* what, int err)
{
    return fmt::format("{}: {}", what, snd_strerror(err));
}

// An open PCM that closes itself.
struct Pcm
{
    // Null means there is nothing to close. build_output_stream sets it to null once the stream
    // has taken the handle over.
    snd_pcm_t* handle = nullptr;
    Pcm() = default;
    // A copy would close the same handle a second time.
    Pcm(const Pcm&) = delete;
    Pcm& operator=(const Pcm&) = delete;
    ~Pcm()
    {
        if (handle != nullptr) {
            snd_pcm_close(handle);
        }
    }
};

// Hardware parameters that free themselves.
struct HwParams
{
    snd_pcm_hw_params_t* params = nullptr;
    // A failed allocation leaves the pointer null; float_space checks for that before anything
    // uses it.
    HwParams() { snd_pcm_hw_params_malloc(&params); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
    ~HwParams() { snd_pcm_hw_params_free(params); }
};

// Non-blocking mode matters twice: a busy device fails here instead of holding the caller, and a
// full device buffer later makes snd_pcm_writei return -EAGAIN, which write_period relies on to
// keep watching the stop flag.
Result<void> open_playback(Pcm& pcm, const std::string& name)
{
    if (const int err = snd_pcm_open(&pcm.handle, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        err < 0) {
        // Keeps Pcm's destructor from closing a handle that was never opened.
        pcm.handle = nullptr;
        return make_error(alsa_error("cannot open PCM", err));
    }
    return {};
}

// The full parameter space of a float interleaved stream.
Result<void> float_space(Pcm& pcm, HwParams& hw)
{
    if (hw.params == nullptr) {
        return make_error("out of memory");
    }
    // This fills in everything the device can do, and each set call below narrows it. It has to
    // come first, since it would undo earlier choices.
    if (const int err = snd_pcm_hw_params_any(pcm.handle, hw.params); err < 0) {
        return make_error(alsa_error("cannot read hardware parameters", err));
    }
    if (const int err = snd_pcm_hw_params_set_access(pcm.handle, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED);
        err < 0) {
        return make_error(alsa_error("interleaved access not supported", err));
    }
    if (const int err = snd_pcm_hw_params_set_format(pcm.handle, hw.params, SND_PCM_FORMAT_FLOAT_LE);
        err < 0) {
        return make_error(alsa_error("32-bit float samples not supported", err));
    }
    return {};
}

// The PCM opened for playback with its float interleaved parameter space.
Result<void> open_float_space(Pcm& pcm, HwParams& hw, const std::string& name)
{
    if (auto opened = open_playback(pcm, name); !opened) {
        return opened;
    }
    return float_space(pcm, hw);
}

// Owns the PCM handle from construction on. While the worker runs, it alone uses the handle; the
// destructor touches it only after the join.
class AlsaOutputStream final : public OutputStream
{
  public:
    AlsaOutputStream(snd_pcm_t* pcm, std::uint16_t channels, std::uint32_t rate, snd_pcm_uframes_t period,
                     snd_pcm_uframes_t buffer, StreamDataCallback data, StreamErrorCallback error,
                     StreamLostCallback lost, std::shared_ptr<WakeWord> wake)
        : pcm_(pcm), channels_(channels), rate_(rate), period_(period), buffer_(buffer),
          data_(std::move(data)), error_(std::move(error)), lost_(std::move(lost)), wake_(std::move(wake))
    {
    }
    ~AlsaOutputStream() override
    {
        // The flag is set before the ring, so a worker woken by it finds the flag set. In the
        // other order it could wake, see no stop and go back to sleep, and the join would hang.
        stop_.store(true);
        wake_->ring();
        if (worker_.joinable()) {
            worker_.join();
        }
        // Discards what is still queued, so the sound ends now rather than after the buffer has
        // played out.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    AlsaOutputStream(const AlsaOutputStream&) = delete;
    AlsaOutputStream& operator=(const AlsaOutputStream&) = delete;

    Result<void> play() override
    {
        // A second call changes nothing. The thread stays joinable until the destructor joins it,
        // so this also holds for a stream whose device was lost: play() does not revive it.
        if (worker_.joinable()) {
            return {};
        }
        // std::thread throws when the system cannot start a thread; callers get that as an error
        // result.
        try {
            worker_ = std::thread([this] {
                pthread_setname_np(pthread_self(), "audio-out");
                run();
            });
        } catch (const std::system_error& e) {
            return make_error(e.what());
        }
        return {};
    }

  private:
    using Clock = std::chrono::steady_clock;

    void report(const std::string& text)
    {
        // Calling an empty std::function throws, and an exception leaving the worker would end the
        // program.
        if (error_) {
            error_(text);
        }
    }

    enum class Written
    {
        kDone,
        // The stop flag was seen in the middle of a period; the rest of the block is not written.
        kStopping,
        kLost,
    };

    // Writes one period, waiting for room. kLost after an error that snd_pcm_recover cannot mend: such
    // a device fails at once every time, and trying it again only hammers a dead handle.
    Written write_period(const float* samples)
    {
        // Counts frames, while the sample pointer counts floats, hence the multiplication by the
        // channels. With a period of 512 in stereo and 200 frames taken, the next write starts at
        // float 400 and asks for 312 frames.
        snd_pcm_uframes_t done = 0;
        while (done < period_) {
            if (stop_.load(std::memory_order_relaxed)) {
                return Written::kStopping;
            }
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples + done * channels_, period_ - done);
            if (n >= 0) {
                done += static_cast<snd_pcm_uframes_t>(n);
                continue;
            }
            if (n == -EAGAIN) {
                const int waited = snd_pcm_wait(pcm_, kWaitMs);
                // Zero is a timeout and a positive value means the device is ready; both go back
                // through the stop check and try the write again.
                if (waited >= 0) {
                    continue;
                }
                // A poll that fails would otherwise turn this loop into a spin.
                n = waited;
            }
            report(alsa_error("write failed", static_cast<int>(n)));
            // Recovery mends an underrun or a suspended device. After it the loop goes on from the
            // same `done`, so frames already taken are not sent twice. The last argument keeps
            // ALSA from printing its own message.
            if (const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1); err < 0) {
                lost_text_ = alsa_error("recovery failed", err);
                report(lost_text_);
                return Written::kLost;
            }
        }
        return Written::kDone;
    }

    // The device is gone: the owner is told once, and the worker touches the handle no more; it sleeps
    // until the stream is dropped.
    void rest_lost()
    {
        if (lost_) {
            lost_(lost_text_);
        }
        for (;;) {
            // Taken before the stop check: a ring that falls between the check and the wait has
            // already changed the value, so the wait does not miss it. A ring for another reason
            // just goes round the loop.
            const std::uint32_t rings = wake_->value();
            if (stop_.load()) {
                return;
            }
            wake_->wait(rings);
        }
    }

    // Playing time of that many frames at the stream's rate: 1024 frames at 48000 Hz are about
    // 21.3 ms.
    Clock::duration frames_time(std::uint64_t frames) const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / static_cast<double>(rate_)));
    }

    // Plugin PCMs (null, file) take data at once: hold the worker to two periods ahead of the nominal
    // rate counted from `start`, so it neither spins a core nor grows a file without limit.
    void pace(Clock::time_point& start, std::uint64_t written)
    {
        const std::uint64_t ahead = 2 * static_cast<std::uint64_t>(period_);
        // Returning here also keeps the unsigned subtraction below from wrapping. With a period of
        // 512, the first 1024 frames pass freely; at 1536 written, the worker waits until 512
        // frames' time after `start`, about 10.7 ms at 48000 Hz.
        if (written <= ahead) {
            return;
        }
        const auto now = Clock::now();
        const auto due = start + frames_time(written - ahead);
        // A worker that was held up starts counting again instead of racing to catch up: a burst would
        // run the timecode ahead of its source and make it jump back.
        if (now - due > frames_time(ahead)) {
            // Moves `start` so that the frames written so far are due exactly now. `due` keeps its
            // old, past value, so the loop below does not sleep this time. Lag of up to two
            // periods is left alone and caught up.
            start = now - frames_time(written - ahead);
        }
        // Sleeps in slices so that a stop is noticed before a distant due time.
        while (Clock::now() < due && !stop_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(kWaitMs)));
        }
    }

    void run()
    {
        std::vector<float> block(static_cast<std::size_t>(period_) * channels_);
        auto start = Clock::now();
        std::uint64_t written = 0;
        // Silent frames written since the mixer last had something to play; once a whole device buffer of
        // them is queued, everything it played before has been heard and the device may stop.
        std::uint64_t silent = 0;
        bool device_stopped = false;
        for (;;) {
            // Read before the stop flag and the mixer's inputs, so that a ring after it ends the sleep.
            const std::uint32_t rings = wake_->value();
            if (stop_.load()) {
                return;
            }
            if (!device_stopped) {
                pace(start, written);
            }
            const StreamDemand demand = data_(block);
            // With a period of 512 and a buffer of 1024, the first two idle blocks are written as
            // silence and the third finds `silent` at 1024 and stops the device. Once stopped, any
            // further idle block goes straight back to sleep unwritten.
            if (demand == StreamDemand::kIdle && (device_stopped || silent >= buffer_)) {
                if (!device_stopped) {
                    // Stopped, not starved: nothing underruns while the worker sleeps.
                    snd_pcm_drop(pcm_);
                    device_stopped = true;
                }
                // If the word has rung since `rings` was read, this does not sleep. After waking,
                // the data callback is asked again, and the device stays stopped until it answers
                // kPlay.
                wake_->wait(rings);
                continue;
            }
            if (demand == StreamDemand::kIdle) {
                silent += period_;
            } else {
                silent = 0;
            }
            // Only a kPlay block gets here with the device stopped, so `silent` is already zero.
            if (device_stopped) {
                // The first period written starts the device again, with nothing queued ahead of it.
                if (const int err = snd_pcm_prepare(pcm_); err < 0) {
                    report(alsa_error("cannot prepare the stream", err));
                }
                device_stopped = false;
                // Both restart together, because pace measures one against the other and the time
                // spent asleep must not count as lag.
                start = Clock::now();
                written = 0;
            }
            switch (write_period(block.data())) {
            case Written::kDone:
                break;
            case Written::kStopping:
                return;
            case Written::kLost:
                // Comes back only once the stop flag is set, so the worker can then end.
                rest_lost();
                return;
            }
            written += period_;
        }
    }

    snd_pcm_t* pcm_;
    std::uint16_t channels_;
    std::uint32_t rate_;
    snd_pcm_uframes_t period_;
    // The device's whole buffer in frames, as read back after setup; run() measures queued silence
    // against it.
    snd_pcm_uframes_t buffer_;
    StreamDataCallback data_;
    StreamErrorCallback error_;
    StreamLostCallback lost_;
    // Written and read on the worker thread only, so it needs no lock.
    std::string lost_text_;
    std::shared_ptr<WakeWord> wake_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace

AlsaAudioDeviceAccess::AlsaAudioDeviceAccess()
{
    // ALSA's error handler belongs to the whole process, so one installation serves every
    // instance.
    static std::once_flag installed;
    std::call_once(installed, [] { snd_lib_error_set_handler(&alsa_error_printer); });
}

std::vector<AudioDeviceInfo> AlsaAudioDeviceAccess::enumerate()
{
    std::vector<AudioDeviceInfo> devices;
    void** hints = nullptr;
    // Card -1 asks for the hints of all cards.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) {
        return devices;
    }
    // The hint array ends with a null entry.
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        if (name != nullptr) {
            AudioDeviceInfo info;
            info.pcm_name = name;
            if (description != nullptr) {
                info.description = description;
            }
            // ALSA gives no IOID for a PCM that works both ways; `direction` then stays kBoth.
            if (direction != nullptr) {
                info.direction =
                    std::string_view(direction) == "Input" ? PcmDirection::kInput : PcmDirection::kOutput;
            }
            devices.push_back(std::move(info));
        }
        // The hint strings are allocated for the caller. `info` holds copies, and freeing a null
        // one does nothing.
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

Result<DefaultOutputConfig> AlsaAudioDeviceAccess::default_output_config(const std::string& pcm_name)
{
    Pcm pcm;
    HwParams hw;
    if (auto space = open_float_space(pcm, hw, pcm_name); !space) {
        return Error{space.error()};
    }
    DefaultOutputConfig config;
    unsigned max_channels = 0;
    if (const int err = snd_pcm_hw_params_get_channels_max(hw.params, &max_channels); err < 0) {
        return make_error(alsa_error("cannot read channel counts", err));
    }
    // The test returns 0 when stereo is possible. A device that cannot do it, such as one with 8
    // channels only, gets its highest count, at most kMaxOfferedChannels.
    if (snd_pcm_hw_params_test_channels(pcm.handle, hw.params, kPreferredChannels) == 0) {
        config.channels = kPreferredChannels;
    } else {
        config.channels = static_cast<std::uint16_t>(std::min(max_channels, kMaxOfferedChannels));
    }
    unsigned min_rate = 0;
    unsigned max_rate = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_rate_min(hw.params, &min_rate, &dir) < 0 ||
        snd_pcm_hw_params_get_rate_max(hw.params, &max_rate, &dir) < 0) {
        return make_error("cannot read the sample rates");
    }
    // 48000 Hz if the device allows it, else the nearest limit: a range of 8000 to 44100 gives
    // 44100, and one starting at 96000 gives 96000.
    config.sample_rate = std::clamp<std::uint32_t>(kPreferredRate, min_rate, max_rate);
    return config;
}

Result<std::vector<OutputConfigRange>>
AlsaAudioDeviceAccess::supported_output_configs(const std::string& pcm_name)
{
    Pcm pcm;
    HwParams hw;
    if (auto space = open_float_space(pcm, hw, pcm_name); !space) {
        return Error{space.error()};
    }
    unsigned max_channels = 0;
    unsigned min_rate = 0;
    unsigned max_rate = 0;
    snd_pcm_uframes_t min_period = 0;
    snd_pcm_uframes_t max_period = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_channels_max(hw.params, &max_channels) < 0 ||
        snd_pcm_hw_params_get_rate_min(hw.params, &min_rate, &dir) < 0 ||
        snd_pcm_hw_params_get_rate_max(hw.params, &max_rate, &dir) < 0) {
        return make_error("cannot read the configuration ranges");
    }
    OutputConfigRange range;
    // The cap comes before the cast: a plugin's 2^30 channels would become 0 in 16 bits.
    range.channels = static_cast<std::uint16_t>(std::min(max_channels, kMaxOfferedChannels));
    range.min_rate = min_rate;
    range.max_rate = max_rate;
    // The period limits are optional extras. If either cannot be read both stay unset, and the
    // range is still returned.
    if (snd_pcm_hw_params_get_period_size_min(hw.params, &min_period, &dir) == 0 &&
        snd_pcm_hw_params_get_period_size_max(hw.params, &max_period, &dir) == 0) {
        range.buffer_min = static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(min_period, UINT32_MAX));
        range.buffer_max = static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(max_period, UINT32_MAX));
    }
    return std::vector<OutputConfigRange>{range};
}

Result<std::unique_ptr<OutputStream>>
AlsaAudioDeviceAccess::build_output_stream(const std::string& pcm_name, const StreamConfig& config,
                                           StreamDataCallback data, StreamErrorCallback error,
                                           StreamLostCallback lost, std::shared_ptr<WakeWord> wake)
{
    Pcm pcm;
    HwParams hw;
    if (auto space = open_float_space(pcm, hw, pcm_name); !space) {
        return Error{space.error()};
    }
    if (const int err = snd_pcm_hw_params_set_channels(pcm.handle, hw.params, config.channels); err < 0) {
        return make_error(alsa_error(fmt::format("{} channels not supported", config.channels).c_str(), err));
    }
    // The trailing 0 asks for exactly this rate, so an unsupported one fails instead of being
    // rounded.
    if (const int err = snd_pcm_hw_params_set_rate(pcm.handle, hw.params, config.sample_rate, 0); err < 0) {
        return make_error(alsa_error(fmt::format("{} Hz not supported", config.sample_rate).c_str(), err));
    }
    if (config.buffer_frames) {
        if (const int err =
                snd_pcm_hw_params_set_period_size(pcm.handle, hw.params, *config.buffer_frames, 0);
            err < 0) {
            return make_error(alsa_error(
                fmt::format("period of {} frames not supported", *config.buffer_frames).c_str(), err));
        }
        // Two periods, so a period of 512 asks for 1024 frames. The device may settle on a nearby
        // size, which is why the buffer is read back below.
        snd_pcm_uframes_t buffer = 2 * static_cast<snd_pcm_uframes_t>(*config.buffer_frames);
        if (const int err = snd_pcm_hw_params_set_buffer_size_near(pcm.handle, hw.params, &buffer); err < 0) {
            return make_error(alsa_error("buffer size not supported", err));
        }
    }
    // Applies the choices to the device; until here they only narrowed `hw`.
    if (const int err = snd_pcm_hw_params(pcm.handle, hw.params); err < 0) {
        return make_error(alsa_error("cannot set hardware parameters", err));
    }
    snd_pcm_uframes_t period = 0;
    int dir = 0;
    // Without `buffer_frames` the device chose the period itself. Zero is refused because the
    // worker would then write nothing and its count would never advance.
    if (const int err = snd_pcm_hw_params_get_period_size(hw.params, &period, &dir); err < 0 || period == 0) {
        return make_error(alsa_error("cannot read the period size", err < 0 ? err : -EINVAL));
    }
    snd_pcm_uframes_t buffer = 0;
    if (const int err = snd_pcm_hw_params_get_buffer_size(hw.params, &buffer); err < 0 || buffer == 0) {
        return make_error(alsa_error("cannot read the buffer size", err < 0 ? err : -EINVAL));
    }
    if (const int err = snd_pcm_prepare(pcm.handle); err < 0) {
        return make_error(alsa_error("cannot prepare the stream", err));
    }
    // The stream uses its wake word without a null check, so it needs one even when the caller
    // brings none.
    if (!wake) {
        wake = std::make_shared<WakeWord>();
    }
    std::unique_ptr<OutputStream> stream = std::make_unique<AlsaOutputStream>(
        pcm.handle, config.channels, config.sample_rate, period, buffer, std::move(data), std::move(error),
        std::move(lost), std::move(wake));
    // The stream closes the handle from now on. On every earlier return Pcm still owned it and
    // closed it.
    pcm.handle = nullptr;
    return stream;
}

} // namespace qm::audio
