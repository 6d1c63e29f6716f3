// The web viewer's server as the network thread runs it.
#pragma once

#include "net/manager/async_queue.hpp"
#include "net/manager/net_service.hpp"
#include "web/feed_message.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

namespace qm::web {

// What one run of the server gets. It ends when its feed disconnects or a shutdown unit arrives.
struct WebServerArgs
{
    std::uint16_t port = 0;
    ModeCell web_viewer_mode;
    net::QueueReceiver<FeedMessage> feed;
    std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown;
    net::BrvEventPoster brv_events;
};

// Thread-safe: no; runs on the network thread.
class WebServer
{
  public:
    virtual ~WebServer() = default;
    virtual boost::asio::awaitable<void> run(WebServerArgs args) = 0;
};

} // namespace qm::web
