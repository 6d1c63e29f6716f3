// The web server stand-in: serves nothing and drops its feed until it is stopped.
#pragma once

#include "web/web_server.hpp"

namespace qm::web {

// Logs that the web server is not available in this build. Thread-safe: no (network thread).
class WebServerStandIn final : public WebServer
{
  public:
    boost::asio::awaitable<void> run(WebServerArgs args) override;
};

} // namespace qm::web
