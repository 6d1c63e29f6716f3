// The network thread: one single-threaded io_context running the network manager, fed NetCommands.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "feed/processing/brv_event_channel.hpp"
#include "mediator/mediator.hpp"
#include "messages/command_sender.hpp"
#include "util/result.hpp"

namespace qm::app {

// One flag per long-running network task, set while the task runs (by the network manager) and read
// without locking by the service restart. Thread-safe: yes.
struct NetworkRunningFlags
{
    std::shared_ptr<std::atomic<bool>> brv_listener = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> osc_listener = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> artnet_control = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> sacn_control = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> web_server = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> sharing_client = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> tcnet_master = std::make_shared<std::atomic<bool>>(false);
};

// What the network manager is given when the thread starts.
struct NetworkManagerInputs
{
    boost::asio::io_context* io = nullptr;
    feed::BrvEventSender brv_events;
    std::shared_ptr<Mediator> mediator;
    NetworkRunningFlags running;
    std::string room_code;
};

// The network manager: handles each command on the network thread, in posting order, and may start
// tasks on the io_context. Destroyed on the network thread once the command queue has closed.
class NetworkManager
{
  public:
    virtual ~NetworkManager() = default;
    virtual void handle(NetCommand command) = 0;
    // Called on the network thread after the last command: ends every task so that the io_context runs
    // out of work and the thread can end.
    virtual void shutdown() {}
};

using NetworkManagerFactory = std::function<std::unique_ptr<NetworkManager>(NetworkManagerInputs)>;

class NetworkThread
{
  public:
    // Builds the io_context, spawns the thread and hands the manager its inputs there. An error when the
    // thread cannot be spawned.
    static Result<std::unique_ptr<NetworkThread>> start(const NetworkManagerFactory& factory,
                                                        NetworkManagerInputs inputs);

    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;
    ~NetworkThread(); // stops

    // The sending end of the command queue; posts after stop() are given back. Thread-safe: yes.
    std::shared_ptr<NetCommandSender> commands() const;

    // Closes the command queue, lets the manager finish the commands already queued and the tasks still
    // running, destroys it and joins the thread. Idempotent. Thread-safe: no (the owner only).
    void stop();

    struct Core;

  private:
    NetworkThread() = default;
    std::shared_ptr<Core> core_;
};

// Main's handle of the network: the command sender and the running flags.
struct NetworkHandle
{
    std::shared_ptr<NetCommandSender> commands;
    NetworkRunningFlags running;
};

} // namespace qm::app
