// The device cache's expiry and its fill-outside-the-lock lookups.
#include "devices/device_cache.hpp"

namespace qm::devices {

void DeviceCache::expire_locked()
{
    if (!filled_at_) {
        return;
    }
    const auto now = clock_();
    if (now >= *filled_at_ && now - *filled_at_ < kLifetime) {
        return;
    }
    lists_.clear();
    caps_.clear();
    filled_at_.reset();
}

void DeviceCache::mark_filled_locked()
{
    if (!filled_at_) {
        filled_at_ = clock_();
    }
}

std::optional<std::vector<std::string>> DeviceCache::list(DeviceList which, const ListFill& fill)
{
    {
        std::lock_guard lock(mutex_);
        expire_locked();
        if (auto found = lists_.find(which); found != lists_.end()) {
            return found->second;
        }
    }
    auto filled = fill();
    if (!filled) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    mark_filled_locked();
    lists_[which] = *filled;
    return filled;
}

std::shared_ptr<const DeviceCaps> DeviceCache::caps(const std::string& label, const CapsFill& fill)
{
    {
        std::lock_guard lock(mutex_);
        expire_locked();
        if (auto found = caps_.find(label); found != caps_.end()) {
            return found->second;
        }
    }
    auto filled = fill();
    std::lock_guard lock(mutex_);
    mark_filled_locked();
    caps_[label] = filled;
    return filled;
}

DeviceCache& process_device_cache()
{
    static DeviceCache cache;
    return cache;
}

} // namespace qm::devices
