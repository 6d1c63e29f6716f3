// The TCNet stand-in.
#include "net/tcnet/tcnet_stand_in.hpp"

#include "logging/net_log.hpp"

namespace qm::tcnet {

// Ignores the address, the started callback and the updates, and finishes when the receive on the
// stop queue completes.
boost::asio::awaitable<void> TcnetStandIn::run(std::string, MasterRun run)
{
    log::net_log().warn("TCNet master is not available in this build");
    co_await run.stop->receive();
}

} // namespace qm::tcnet
