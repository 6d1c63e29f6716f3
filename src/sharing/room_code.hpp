// The sharing service's room code, loaded or created once at start-up.
#pragma once

#include <string>

namespace qm::sharing {

// Thread-safe: no (start-up only).
class RoomCodeStore
{
  public:
    virtual ~RoomCodeStore() = default;
    // The room code, loaded or created without regeneration.
    virtual std::string load_or_create_room_code() = 0;
};

} // namespace qm::sharing
