// The sharing service's room code: loaded or created once at start-up, and the cell that holds the code
// in use.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace qm::sharing {

// Thread-safe: no (start-up only).
class RoomCodeStore
{
  public:
    virtual ~RoomCodeStore() = default;
    // The room code, loaded or created without regeneration.
    virtual std::string load_or_create_room_code() = 0;
};

// The room code in use: the one start-up loaded, then the one the sharing client last started with;
// the settings window shows it. Thread-safe: yes.
class RoomCodeCell
{
  public:
    std::string get() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text)
    {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace qm::sharing
