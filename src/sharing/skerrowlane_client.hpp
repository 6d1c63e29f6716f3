// The sharing client the program runs: the room code from its store, the sender id, and one sender run
// per start over the real paths to the service's nodes.
#pragma once

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "sharing/identity.hpp"
#include "sharing/room_code.hpp"
#include "sharing/sharing_client.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm::sharing {

// Thread-safe: no; runs on the network thread (the store is shared with the UI's regenerate).
class SkerrowlaneClient final : public SharingClient
{
  public:
    // `clock` null: the steady clock. `sender_id` loads or creates the id at each start.
    // The waveform scan runs on `worker` over `config_dir`/cache (none: no cached waveforms).
    SkerrowlaneClient(std::shared_ptr<RoomCodeStore> store, std::function<SenderId()> sender_id,
                      std::string domain, io::Clock* clock, const Environment& environment,
                      boost::asio::any_io_executor worker = {},
                      std::optional<std::filesystem::path> config_dir = std::nullopt);

    std::string load_or_create_room_code(bool regenerate) override;
    boost::asio::awaitable<void> run(SharingClientArgs args) override;

  private:
    std::shared_ptr<RoomCodeStore> store_;
    std::function<SenderId()> sender_id_;
    std::string domain_;
    io::SteadyClock steady_;
    io::Clock& clock_;
    const Environment& environment_;
    boost::asio::any_io_executor worker_;
    std::optional<std::filesystem::path> config_dir_;
};

} // namespace qm::sharing
