// The network manager: the command loop of the network thread and the queue every thread posts to.
#pragma once

#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "messages/overflow_warning.hpp"
#include "messages/queue_policy.hpp"
#include "net/manager/async_queue.hpp"
#include "net/manager/net_service.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qm::net {

// The posting end of the manager's command queue: bounded per kind of command (QueuePolicy<NetCommand>),
// never waits, and gives the command back once the manager has ended or when the queue is full. When the last
// reference is dropped the manager's loop ends. Thread-safe: yes.
class NetCommandPoster final : public NetCommandSender
{
  public:
    explicit NetCommandPoster(QueueSender<NetCommand> sender,
                              QueueLimits limits = default_queue_limits<NetCommand>())
        : sender_(std::move(sender)), limits_(limits), overflow_(std::string(QueuePolicy<NetCommand>::name))
    {
    }
    // Gives the command back when the manager has gone, or when the queue is full for its kind
    // (QueuePolicy<NetCommand>): that drop is logged here, rate-limited.
    std::optional<NetCommand> post(NetCommand command) override
    {
        const QueueAdmission admission = QueuePolicy<NetCommand>::admission(command);
        std::size_t waiting = static_cast<std::size_t>(-1);
        auto refused = sender_.try_send_within(std::move(command), limits_.limit_for(admission), &waiting);
        if (refused && waiting != static_cast<std::size_t>(-1)) {
            overflow_.note(waiting, admission == QueueAdmission::essential ? OverflowWarning::Severity::error
                                                                           : OverflowWarning::Severity::warn);
        }
        return refused;
    }
    // Commands refused because the queue was full.
    std::uint64_t dropped() const { return overflow_.total(); }
    // Makes every later post fail, as after the manager's end.
    void close() { sender_.close_receiving(); }

  private:
    QueueSender<NetCommand> sender_;
    QueueLimits limits_;
    OverflowWarning overflow_;
};

// The command queue of a manager that will run on `executor`.
std::pair<std::shared_ptr<NetCommandPoster>, QueueReceiver<NetCommand>>
make_net_command_queue(const boost::asio::any_io_executor& executor);

struct NetworkManagerInputs
{
    explicit NetworkManagerInputs(QueueReceiver<NetCommand> receiver) : commands(std::move(receiver)) {}

    QueueReceiver<NetCommand> commands;
    BrvEventPoster brv_events;
    std::shared_ptr<MediatorSender> mediator;
    // The registered services; each ToService goes to the one registered under its name. A command
    // for no registered service is dropped.
    NetServiceList services;
    boost::asio::ip::udp::endpoint send_bind{boost::asio::ip::address_v4::any(), 0};
};

// The manager: binds the send socket, attaches the services in order, then handles commands one at a
// time in arrival order until the queue's senders are all gone or a Shutdown arrives (which shuts
// every service down in order). Returns at once
// when the send socket cannot be bound. Runs on the network thread's runtime.
boost::asio::awaitable<void> run_network_manager(NetworkManagerInputs inputs);

} // namespace qm::net
