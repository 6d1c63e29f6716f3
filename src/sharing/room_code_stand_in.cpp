// The room code's stand-in: the empty code.
#include "sharing/room_code_stand_in.hpp"

namespace qm::sharing {

std::string RoomCodeStoreStandIn::load_or_create_room_code()
{
    return {};
}

} // namespace qm::sharing
