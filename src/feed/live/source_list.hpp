// The feed's source list as a latest-value slot between the processing thread and the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::feed {

// The newest source list and whether a wake for the UI is pending. The processing thread publishes
// each changed list and posts one wake (app_command::SourceListChanged) only when none is pending; the
// UI thread takes the newest list when it handles the wake. So however many senders appear, at most
// one wake waits and the UI never handles a stale copy. Thread-safe: yes.
class SourceListSlot
{
  public:
    // Stores the newest list (the processing thread). True when no wake was pending: the caller posts
    // one, and calls wake_failed() if that post is refused.
    bool publish(std::vector<std::string> addresses);

    // The wake could not be posted: the next publish posts again.
    void wake_failed();

    // The UI thread, handling a wake: the newest list when it is newer than `shown` (which then
    // becomes its version); none when the UI already shows it. Clears the pending wake either way.
    std::optional<std::vector<std::string>> take_newer(std::uint64_t& shown);

    // The newest list and its version (0 before the first publish).
    std::vector<std::string> addresses() const;
    std::uint64_t version() const;
    bool wake_pending() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    std::uint64_t version_ = 0;
    bool wake_pending_ = false;
};

// The UI thread's side of the slot: the slot it takes the list from and the version the pickers show
// (0: none yet). Thread-safe: no (the UI thread).
struct ShownSourceList
{
    std::shared_ptr<SourceListSlot> slot;
    std::uint64_t version = 0;

    // The newest list when it is newer than the one shown (see SourceListSlot::take_newer); none
    // without a slot.
    std::optional<std::vector<std::string>> take_newer()
    {
        return slot ? slot->take_newer(version) : std::nullopt;
    }
};

} // namespace qm::feed
