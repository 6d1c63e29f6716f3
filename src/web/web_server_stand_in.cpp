// The web server stand-in.
#include "web/web_server_stand_in.hpp"

#include "logging/net_log.hpp"
#include "web/feed_server.hpp"

namespace qm::web {

// Logs one warning per run, then hands the feed and shutdown receivers to idle_until_shutdown and
// finishes when that does.
boost::asio::awaitable<void> WebServerStandIn::run(WebServerArgs args)
{
    log::net_log().warn("Web server is not available in this build");
    co_await idle_until_shutdown(std::move(args.feed), std::move(args.shutdown));
}

} // namespace qm::web
