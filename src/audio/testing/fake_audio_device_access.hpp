// A scriptable audio device access for tests and benchmarks: devices, ranges, refusals and streams
// driven by hand.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_device_access.hpp"

namespace qm::audio::testing {

// A supported range; the period range only where given.
inline OutputConfigRange range(std::uint16_t channels, std::uint32_t min_rate, std::uint32_t max_rate,
                               std::optional<std::uint32_t> buffer_min = std::nullopt,
                               std::optional<std::uint32_t> buffer_max = std::nullopt)
{
    // With no period range given both ends stay empty, and build_output_stream then refuses no
    // buffer size on account of this range.
    return OutputConfigRange{channels, min_rate, max_rate, buffer_min, buffer_max};
}

// One device as the fake reports it; the default device is the entry named "default".
struct FakeAudioDevice
{
    // Its pcm_name is the key: add() files the device under it, and the queries and builds look it
    // up by that name.
    AudioDeviceInfo info;
    // The defaults let a test add a device by name alone. An error stored here or in `ranges` is
    // handed to the caller as it stands, which is how a test scripts a failing query.
    Result<DefaultOutputConfig> default_config = DefaultOutputConfig{2, 48000};
    Result<std::vector<OutputConfigRange>> ranges =
        std::vector<OutputConfigRange>{{2, 8000, 192000, 64, 4096}};
    // Every build fails with this text when set.
    std::optional<std::string> build_error;
};

// A stream's callbacks, kept after the stream is dropped so a test can see it stopped. A test plays the
// worker: it calls `data`, `error` and, for a device that failed, `lost` from one thread.
struct FakeStreamRecord
{
    std::string pcm_name;
    StreamConfig config;
    StreamDataCallback data;
    StreamErrorCallback error;
    StreamLostCallback lost;
    std::shared_ptr<WakeWord> wake;
    // Set by play() and not cleared by the drop, so a stream that played and was then destroyed
    // reads true in both flags.
    bool playing = false;
    bool dropped = false;
};

// Thread-safe: yes.
class FakeAudioDeviceAccess final : public AudioDeviceAccess
{
  public:
    void add(FakeAudioDevice device)
    {
        std::lock_guard lock(mutex_);
        order_.push_back(device.info.pcm_name);
        // The key is still intact here: std::move is only a cast, and the subscript is evaluated
        // before the assignment takes the strings out of `device`.
        devices_[device.info.pcm_name] = std::move(device);
    }
    // Streams already built keep their records and callbacks; only later queries and builds see
    // the device gone. A test that wants the stream to notice calls the record's `lost` itself.
    void remove(const std::string& pcm_name)
    {
        std::lock_guard lock(mutex_);
        devices_.erase(pcm_name);
        std::erase(order_, pcm_name);
    }
    FakeAudioDevice& device(const std::string& pcm_name)
    {
        std::lock_guard lock(mutex_);
        // An unknown name throws std::out_of_range instead of creating an entry.
        return devices_.at(pcm_name);
    }

    std::vector<AudioDeviceInfo> enumerate() override
    {
        std::lock_guard lock(mutex_);
        ++enumerations;
        std::vector<AudioDeviceInfo> infos;
        for (const auto& name : order_) {
            // The default entry is left out of the list but still answers config queries and
            // builds under its own name.
            if (name != kDefaultPcmName) {
                infos.push_back(devices_.at(name).info);
            }
        }
        return infos;
    }
    Result<DefaultOutputConfig> default_output_config(const std::string& pcm_name) override
    {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(pcm_name);
        if (found == devices_.end()) {
            return make_error("no such device");
        }
        return found->second.default_config;
    }
    Result<std::vector<OutputConfigRange>> supported_output_configs(const std::string& pcm_name) override
    {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so a query for an unknown device counts too.
        ++range_queries;
        auto found = devices_.find(pcm_name);
        if (found == devices_.end()) {
            return make_error("no such device");
        }
        return found->second.ranges;
    }
    Result<std::unique_ptr<OutputStream>>
    build_output_stream(const std::string& pcm_name, const StreamConfig& config, StreamDataCallback data,
                        StreamErrorCallback error, StreamLostCallback lost,
                        std::shared_ptr<WakeWord> wake) override
    {
        std::lock_guard lock(mutex_);
        // Written before any check, so a refused build leaves its "build" line in the journal
        // although no record joins `streams`.
        journal.push_back(fmt_build(pcm_name, config));
        auto found = devices_.find(pcm_name);
        if (found == devices_.end()) {
            return make_error("no such device");
        }
        const FakeAudioDevice& device = found->second;
        if (device.build_error) {
            return make_error(*device.build_error);
        }
        // Only a fixed buffer size is checked; channels and rate are not compared. Both bounds are
        // inclusive: with the default 64 to 4096, a request for 32 is refused while 64 and 4096
        // pass.
        if (config.buffer_frames && device.ranges) {
            for (const auto& range : *device.ranges) {
                if (range.buffer_min && (*config.buffer_frames < *range.buffer_min ||
                                         *config.buffer_frames > *range.buffer_max)) {
                    return make_error("buffer size not supported");
                }
            }
        }
        // The record is shared between `streams` and the Stream, so it outlives the stream. The
        // initialisers are positional and must follow the field order of FakeStreamRecord.
        auto record = std::make_shared<FakeStreamRecord>(FakeStreamRecord{pcm_name, config, std::move(data),
                                                                          std::move(error), std::move(lost),
                                                                          std::move(wake), false, false});
        streams.push_back(record);
        // Runs with mutex_ held, so the Stream constructor must not lock it; the mutex is not
        // recursive.
        return std::unique_ptr<OutputStream>(std::make_unique<Stream>(record, *this));
    }

    std::shared_ptr<FakeStreamRecord> last_stream()
    {
        std::lock_guard lock(mutex_);
        // Null until a build has succeeded; a dropped stream is still returned.
        return streams.empty() ? nullptr : streams.back();
    }

    // "build <pcm> <channels>ch <rate> <buffer|default>", "play <pcm>", "drop <pcm>", in order.
    std::vector<std::string> journal;
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;
    int enumerations = 0;
    int range_queries = 0;

  private:
    class Stream final : public OutputStream
    {
      public:
        Stream(std::shared_ptr<FakeStreamRecord> record, FakeAudioDeviceAccess& owner)
            : record_(std::move(record)), owner_(owner)
        {
        }
        // Locks the owner's mutex and writes to its journal, so the access must outlive every
        // stream it built, and a stream must not be destroyed by code that holds that mutex.
        ~Stream() override
        {
            std::lock_guard lock(owner_.mutex_);
            record_->dropped = true;
            owner_.journal.push_back("drop " + record_->pcm_name);
        }
        Result<void> play() override
        {
            std::lock_guard lock(owner_.mutex_);
            record_->playing = true;
            owner_.journal.push_back("play " + record_->pcm_name);
            return {};
        }

      private:
        std::shared_ptr<FakeStreamRecord> record_;
        FakeAudioDeviceAccess& owner_;
    };

    static std::string fmt_build(const std::string& pcm, const StreamConfig& config)
    {
        // For example, 2 channels at 48000 with 256 frames on "default" gives "build default 2ch
        // 48000 256"; without a fixed size the last word is "default".
        return "build " + pcm + " " + std::to_string(config.channels) + "ch " +
               std::to_string(config.sample_rate) + " " +
               (config.buffer_frames ? std::to_string(*config.buffer_frames) : std::string("default"));
    }

    std::mutex mutex_;
    std::map<std::string, FakeAudioDevice> devices_;
    // Names in the order they were added, which the map, sorted by name, would lose. Each name
    // here has an entry in devices_, as enumerate() relies on when it calls at().
    std::vector<std::string> order_;
};

} // namespace qm::audio::testing
