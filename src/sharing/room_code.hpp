// The sharing service's room code: where it is kept (loaded at start-up, on every start of the client and
// by Regenerate Code), and the cell that holds the code in use.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace qm::sharing {

// Where the room code is kept. Thread-safe: as the implementation says (the program's is).
class RoomCodeStore
{
  public:
    virtual ~RoomCodeStore() = default;
    // The stored room code; a new one, saved, when there is none or `regenerate` is set.
    virtual std::string load_or_create_room_code(bool regenerate) = 0;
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
