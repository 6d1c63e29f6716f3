// The sharing client stand-in.
#include "sharing/sharing_client_stand_in.hpp"

#include "logging/net_log.hpp"
#include "web/feed_server.hpp"

namespace qm::sharing {

using log::net_log;

std::string SharingClientStandIn::load_or_create_room_code(bool regenerate)
{
    if (regenerate) {
        net_log().warn("Regenerating the room code is not available in this build");
    }
    // A regenerate request also ends here: the caller gets the code the cell already holds, not a
    // new one and not an error.
    return room_code_ ? room_code_->get() : std::string();
}

boost::asio::awaitable<void> SharingClientStandIn::run(SharingClientArgs args)
{
    net_log().warn("Sharing client is not available in this build");
    // Of the arguments only the feed and the shutdown receiver are used.
    co_await web::idle_until_shutdown(std::move(args.feed), std::move(args.shutdown));
}

} // namespace qm::sharing
