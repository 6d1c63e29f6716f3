// Sharing as one feature: the room code, the sharing client's network service, its restart step and its
// listener of the feed.
#pragma once

#include "services/feature.hpp"
#include "sharing/room_code.hpp"

#include <memory>

namespace qm::sharing {

// Adds, when the network services are built, the room code loaded or created through `store` into
// `room_code` and the sharing client's network service (over the program's client: the store for the
// room code, and the sender id of the store when it is the identity, else one per run) that keeps it; the
// "sharing" service, which on every restart sets the sharing mode and role, stops a running client and
// starts it when enabled; and a WebFeedEvents listener for the sharing client with the sharing-only
// parts. `room_code` null: a cell of its own.
std::shared_ptr<const services::Feature>
make_sharing_feature(std::shared_ptr<RoomCodeStore> store, std::shared_ptr<RoomCodeCell> room_code = nullptr);

} // namespace qm::sharing
