// The UI side's starts of the sharing client: the start order with its log line, and Regenerate Code.
#pragma once

#include "net/manager/net_service.hpp"
#include "sharing/room_code.hpp"
#include "sharing/sharing_commands.hpp"

#include <string>

namespace qm::sharing {

// Logs "start_skerrowlane() called (regenerate=false, already_running=...)" and posts a start that
// reads the stored code; a start that cannot be posted is dropped without a message. Thread-safe: yes.
void start_skerrowlane(SharingPoster& poster, const net::SharedFlag& running);

// Regenerate Code: a new code drawn and saved through `store`, put into `cell` (when given), and, while
// the client runs, a stop then a start posted so that it moves to the new room. Returns the new code.
// Thread-safe: yes (the store is locked; runs on the UI thread).
std::string regenerate_room_code(RoomCodeStore& store, RoomCodeCell* cell, const net::SharedFlag& running,
                                 SharingPoster& poster);

} // namespace qm::sharing
