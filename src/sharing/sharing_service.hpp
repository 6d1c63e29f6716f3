// The sharing client's network service: its start and stop, mode, role, cells and the feed it sends.
#pragma once

#include "net/manager/net_service.hpp"
#include "sharing/sharing_client.hpp"

#include <memory>

namespace qm::sharing {

inline constexpr std::string_view kService = "sharing client";

// StartSkerrowlane (the room code goes to `room_code`), StopSkerrowlane, SetSkerrowlaneMode and
// SetSkerrowlaneRole; FaderLevels and DeckTitles into their latest-value cells; LiveTrackTexts,
// LiveTimecode, FeedText and (in Deck Grid mode) DeckTimecode into the feed, which drops beyond
// kSharingFeedCapacity.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<SharingClient> client,
                                              std::shared_ptr<net::RoomCodeCell> room_code);

} // namespace qm::sharing
