// The sharing client as the network thread runs it, and its room code.
#pragma once

#include "net/manager/async_queue.hpp"
#include "net/manager/latest_value.hpp"
#include "web/feed_message.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::sharing {

// What one run of the client gets. It ends when its feed disconnects or a shutdown unit arrives.
struct SharingClientArgs
{
    std::string room_code;
    web::ModeCell mode;
    web::ModeCell role;
    net::LatestValue<std::optional<std::vector<std::uint8_t>>>::Reader fader_levels;
    net::LatestValue<web::DeckTitleList>::Reader deck_titles;
    net::QueueReceiver<web::FeedMessage> feed;
    std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown;
};

// Thread-safe: no; runs on the network thread.
class SharingClient
{
  public:
    virtual ~SharingClient() = default;
    // The room code to use: the stored one, a new one when there is none or `regenerate` is set.
    virtual std::string load_or_create_room_code(bool regenerate) = 0;
    virtual boost::asio::awaitable<void> run(SharingClientArgs args) = 0;
};

} // namespace qm::sharing
