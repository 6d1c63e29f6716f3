// The sharing client's network service: its start and stop, mode, role, cells and the feed it sends.
#pragma once

#include "net/manager/net_service.hpp"
#include "sharing/room_code.hpp"
#include "sharing/sharing_client.hpp"
#include "sharing/sharing_commands.hpp"
#include "web/web_commands.hpp"

#include <memory>

namespace qm::sharing {

// Takes SharingCommand: StartSkerrowlane (the room code goes to `room_code`), StopSkerrowlane,
// SetSkerrowlaneMode and SetSkerrowlaneRole; and web::FeedCommand: FaderLevels and DeckTitles into their
// latest-value cells; LiveTrackTexts, LiveTimecode, FeedText and (in Deck Grid mode) DeckTimecode into
// the feed, which drops beyond web::kSharingFeedCapacity.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<SharingClient> client,
                                              std::shared_ptr<RoomCodeCell> room_code);

} // namespace qm::sharing
