// The sACN stand-in.
#include "net/sacn/sacn_stand_in.hpp"

#include "logging/net_log.hpp"

namespace qm::sacn {

using log::net_log;

boost::asio::awaitable<void> SacnStandIn::sender(net::QueueReceiver<SacnCommand> commands)
{
    for (;;) {
        const auto command = co_await commands.receive();
        if (!command) {
            co_return;
        }
        net_log().debug("sACN output is not available in this build");
    }
}

boost::asio::awaitable<void> SacnStandIn::control_listener(StartSacnListener, net::ListenerArgs args)
{
    net_log().warn("{} is not available in this build; that input is off", "sACN Listener");
    co_await args.stop.wait();
}

} // namespace qm::sacn
