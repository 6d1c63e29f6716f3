// The sACN sender and control input as this build runs them.
#pragma once

#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "net/manager/listener_service.hpp"
#include "net/sacn/sacn.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace qm::sacn {

// Thread-safe: no; its tasks run on the network thread.
class SacnNode final : public Sacn
{
  public:
    // Null `interfaces` or `clock`: the system's; empty `random`: the system's random device (the CID).
    SacnNode(const io::InterfaceSource* interfaces, io::Clock* clock,
             std::function<std::uint32_t()> random = {});

    boost::asio::awaitable<void> sender(net::QueueReceiver<SacnCommand> commands) override;
    // Joins once the run it replaced has ended and left the group.
    boost::asio::awaitable<void> control_listener(StartSacnListener command, net::ListenerArgs args) override;

  private:
    boost::asio::awaitable<void> listen(StartSacnListener command, net::ListenerArgs args,
                                        net::ListenerRuns::Run run);

    std::shared_ptr<const io::InterfaceSource> interfaces_;
    std::shared_ptr<io::Clock> clock_;
    std::function<std::uint32_t()> random_;
    net::ListenerRuns runs_;
};

} // namespace qm::sacn
