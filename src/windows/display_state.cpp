// The display refresh's change count and waker.
#include "windows/display_state.hpp"

#include <utility>

namespace qm::windows {

void DisplayChanges::note_change()
{
    // Sequentially consistent with sleep's store and the refresh's re-read: either the sleeper sees
    // this change or this call sees the sleeper.
    changes_.fetch_add(1);
    if (!asleep_.load() || !asleep_.exchange(false)) {
        return;
    }
    // Run under the lock, so that once wake returns no waker runs any more.
    const std::lock_guard lock(waker_mutex_);
    if (waker_) {
        waker_();
        waker_ = nullptr;
    }
}

void DisplayChanges::sleep(std::function<void()> waker)
{
    {
        const std::lock_guard lock(waker_mutex_);
        waker_ = std::move(waker);
    }
    asleep_.store(true);
}

void DisplayChanges::wake()
{
    asleep_.store(false);
    const std::lock_guard lock(waker_mutex_);
    waker_ = nullptr;
}

} // namespace qm::windows
