// The device lists of the settings window, held for 20 s after their first fill.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::devices {

// What one audio device can do, as the settings window offers it.
struct DeviceCaps
{
    std::vector<std::uint32_t> sample_rates;
    std::vector<std::uint32_t> buffer_sizes;
    std::uint16_t max_channels = 0;
    bool operator==(const DeviceCaps&) const = default;
};

// The cached lists. Each has its own slot; all share one fill time.
enum class DeviceList
{
    kAudioLabels,
    kMidiInputPorts,  // readable ports: the input choice
    kMidiOutputPorts, // writable ports: the output choice
};

// One mutex guards every entry; it is held only to read or store, never while a fill enumerates, so two
// callers may enumerate at once and the last to store wins. Everything is dropped on the first look 20 s
// or more after the first store (or when the clock went backwards). Thread-safe: yes.
class DeviceCache
{
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using ListFill = std::function<std::optional<std::vector<std::string>>()>;
    using CapsFill = std::function<std::shared_ptr<const DeviceCaps>()>;
    static constexpr std::chrono::seconds kLifetime{20};

    explicit DeviceCache(Clock clock = [] { return std::chrono::steady_clock::now(); })
        : clock_(std::move(clock))
    {
    }

    // The cached list, else `fill`'s; a fill that gives nothing is returned as nothing and not stored.
    std::optional<std::vector<std::string>> list(DeviceList which, const ListFill& fill);
    // The cached entry for `label`, else `fill`'s, stored even when it is null (no capabilities).
    std::shared_ptr<const DeviceCaps> caps(const std::string& label, const CapsFill& fill);

  private:
    void expire_locked();
    void mark_filled_locked();

    Clock clock_;
    std::mutex mutex_;
    std::map<DeviceList, std::vector<std::string>> lists_;
    std::map<std::string, std::shared_ptr<const DeviceCaps>> caps_;
    std::optional<std::chrono::steady_clock::time_point> filled_at_;
};

// The program's one cache. Thread-safe: yes.
DeviceCache& process_device_cache();

} // namespace qm::devices
