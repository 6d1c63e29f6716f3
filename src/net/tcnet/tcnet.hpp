// The TCNet master as the network thread runs it.
#pragma once

#include "net/manager/async_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace qm::tcnet {

class TcnetUpdateQueue;

// What one run of the master gets besides its bind address.
struct MasterRun
{
    // One unit ends the run. Shared by every run: the service drains stale units before a start.
    std::shared_ptr<net::QueueReceiver<net::Unit>> stop;
    // Called once as the run begins; logs "Started TCNet master on {}".
    std::function<void()> started;
    // The data queue: owned by the service, so it outlives every run; never null.
    std::shared_ptr<TcnetUpdateQueue> updates;
};

// Thread-safe: no; runs on the network thread.
class TcnetMaster
{
  public:
    virtual ~TcnetMaster() = default;
    virtual boost::asio::awaitable<void> run(std::string bind_address, MasterRun run) = 0;
};

} // namespace qm::tcnet
