// The Link stand-in.
#include "net/link/link_stand_in.hpp"

#include "logging/net_log.hpp"

namespace qm::link {

// Logs one warning per call and completes without suspending, yielding a null session pointer.
boost::asio::awaitable<std::unique_ptr<LinkSession>> LinkStandIn::start()
{
    log::net_log().warn("Ableton Link is not available in this build");
    co_return nullptr;
}

} // namespace qm::link
