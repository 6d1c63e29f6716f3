// The web server's network service: its start and stop, the viewer mode and the feed it serves.
#pragma once

#include "net/manager/net_service.hpp"
#include "web/web_commands.hpp"
#include "web/web_server.hpp"

#include <memory>

namespace qm::web {

// Takes WebServerCommand (StartWebServer, StopWebServer, SetWebViewerMode, WebChat) and FeedCommand:
// LiveTimecode, FeedText and (in Deck Grid mode) DeckTimecode go into the feed (bounded:
// FeedServerSlot::kDefaultFeedCapacity, then dropped with a rate-limited WARN); the sharing client's
// kinds are dropped.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<WebServer> server);

} // namespace qm::web
