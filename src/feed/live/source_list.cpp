// The source list's latest-value slot.
#include "feed/live/source_list.hpp"

#include <utility>

namespace qm::feed {

// Passes the newest list between threads through one mutex-guarded slot, where each publish
// replaces the list and raises the version. Only a publish that finds no wake pending asks for
// one; take_newer and wake_failed clear that mark.
bool SourceListSlot::publish(std::vector<std::string> addresses)
{
    // Declared before the guard because locals are destroyed in reverse order.
    std::vector<std::string> old;
    std::lock_guard lock(mutex_);
    old.swap(addresses_); // freed after the lock, below: the UI never waits for a free
    addresses_ = std::move(addresses);
    ++version_;
    return !std::exchange(wake_pending_, true);
}

void SourceListSlot::wake_failed()
{
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
}

std::optional<std::vector<std::string>> SourceListSlot::take_newer(std::uint64_t& shown)
{
    std::lock_guard lock(mutex_);
    // Cleared under the lock that also covers the copy, so a later publish asks for a new wake.
    wake_pending_ = false;
    if (version_ == shown) {
        return std::nullopt;
    }
    shown = version_;
    return addresses_;
}

std::vector<std::string> SourceListSlot::addresses() const
{
    std::lock_guard lock(mutex_);
    return addresses_;
}

std::uint64_t SourceListSlot::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

bool SourceListSlot::wake_pending() const
{
    std::lock_guard lock(mutex_);
    return wake_pending_;
}

} // namespace qm::feed
