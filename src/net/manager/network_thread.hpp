// The network thread: its runtime, the manager on it, and the handle start-up keeps.
#pragma once

#include "messages/command_sender.hpp"
#include "net/manager/net_service.hpp"
#include "net/manager/network_manager.hpp"
#include "util/result.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qm::net {

// Runs the manager on `io` until it ends, then returns; the caller drops the runtime, which
// cancels every task still on it. Blocks the calling thread.
void run_networking_thread(boost::asio::io_context& io, NetworkManagerInputs inputs);

struct NetworkThreadConfig
{
    BrvEventPoster brv_events;                                 // to the BRV processing thread
    std::shared_ptr<MediatorSender> mediator;                  // for the control listeners
    std::optional<std::filesystem::path> config_dir;           // cache files; none: no cache
    std::function<bool(std::uint32_t source_id)> known_source; // see NetWorld::known_source
    // Builds the registered services over what the thread provides; empty: none.
    std::function<NetServiceList(const NetWorld&)> make_services;
};

// Start-up's hold on the network thread. Thread-safe: commands() and services() yes;
// stop() from one thread (the owner).
class NetworkHandle
{
  public:
    struct Thread;
    explicit NetworkHandle(std::unique_ptr<Thread> thread);
    NetworkHandle(NetworkHandle&&) noexcept;
    NetworkHandle& operator=(NetworkHandle&&) noexcept;
    ~NetworkHandle(); // stop()

    // The command queue; every poster keeps a copy of this pointer.
    std::shared_ptr<NetCommandSender> commands() const;
    // The registered services: their running flags by name.
    const NetServiceList& services() const;

    // Posts Shutdown and waits up to `timeout` for the manager to end; past it, stops the runtime.
    // Joins the thread; every later post fails. Idempotent.
    void stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    std::unique_ptr<Thread> thread_;
};

// Builds the runtime on the calling thread and spawns the network thread with the manager on it.
// Fails with "failed to spawn thread" when the thread cannot be started.
Result<NetworkHandle> start_network_thread(NetworkThreadConfig config);

} // namespace qm::net
