// The sharing client stand-in: keeps the room code start-up loaded and drops its feed until stopped.
#pragma once

#include "sharing/room_code.hpp"
#include "sharing/sharing_client.hpp"

#include <memory>

namespace qm::sharing {

// Logs that sharing is not available in this build. Thread-safe: no (network thread).
class SharingClientStandIn final : public SharingClient
{
  public:
    // `room_code` null: the code is empty.
    explicit SharingClientStandIn(std::shared_ptr<RoomCodeCell> room_code) : room_code_(std::move(room_code))
    {
    }
    std::string load_or_create_room_code(bool regenerate) override;
    boost::asio::awaitable<void> run(SharingClientArgs args) override;

  private:
    std::shared_ptr<RoomCodeCell> room_code_;
};

} // namespace qm::sharing
