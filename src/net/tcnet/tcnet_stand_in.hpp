// The TCNet stand-in: a master that never starts and waits for its stop.
#pragma once

#include "net/tcnet/tcnet.hpp"

namespace qm::tcnet {

// Logs that TCNet is not available in this build. Thread-safe: no (network thread).
class TcnetStandIn final : public TcnetMaster
{
  public:
    boost::asio::awaitable<void> run(std::string bind_address, MasterRun run) override;
};

} // namespace qm::tcnet
