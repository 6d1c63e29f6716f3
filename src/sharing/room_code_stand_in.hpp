// The room code's stand-in until sharing lands: no code.
#pragma once

#include "sharing/room_code.hpp"

namespace qm::sharing {

class RoomCodeStoreStandIn final : public RoomCodeStore
{
  public:
    std::string load_or_create_room_code() override;
};

} // namespace qm::sharing
