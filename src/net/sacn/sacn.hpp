// The sACN sender and control input as the network thread runs them.
#pragma once

#include "net/manager/listener_service.hpp"
#include "net/sacn/sacn_commands.hpp"

#include <boost/asio/awaitable.hpp>

namespace qm::sacn {

// Thread-safe: no; its tasks run on the network thread.
class Sacn
{
  public:
    virtual ~Sacn() = default;
    // Started with the manager and never stopped by it: takes its commands until the queue closes.
    virtual boost::asio::awaitable<void> sender(net::QueueReceiver<SacnCommand> commands) = 0;
    // One control listener run until its stop token fires; calls `args.started` once bound.
    virtual boost::asio::awaitable<void> control_listener(StartSacnListener command,
                                                          net::ListenerArgs args) = 0;
};

} // namespace qm::sacn
