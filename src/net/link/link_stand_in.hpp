// The Link stand-in: a session that never starts.
#pragma once

#include "net/link/link.hpp"

namespace qm::link {

// Logs that Link is not available in this build. Thread-safe: no (network thread).
class LinkStandIn final : public Link
{
  public:
    boost::asio::awaitable<std::unique_ptr<LinkSession>> start() override;
};

} // namespace qm::link
