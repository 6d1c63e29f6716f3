// The sACN stand-in: the sender drops its commands and the control input stays off.
#pragma once

#include "net/sacn/sacn.hpp"

namespace qm::sacn {

// Logs that sACN is not available in this build. Thread-safe: no (network thread).
class SacnStandIn final : public Sacn
{
  public:
    boost::asio::awaitable<void> sender(net::QueueReceiver<SacnCommand> commands) override;
    // Never binds, so the start line "Started sACN control listener ..." is not logged.
    boost::asio::awaitable<void> control_listener(StartSacnListener command, net::ListenerArgs args) override;
};

} // namespace qm::sacn
