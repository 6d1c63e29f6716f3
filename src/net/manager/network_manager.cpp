// The network manager's command loop: the send socket, the services' routes and the shutdown.
#include "net/manager/network_manager.hpp"

#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"

#include <boost/asio/this_coro.hpp>

#include <variant>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::net {

using log::net_log;

namespace {

class NetworkManager
{
  public:
    NetworkManager(NetworkManagerInputs inputs, asio::any_io_executor executor, io::SharedUdpSocket socket)
        : in_(std::move(inputs)), executor_(std::move(executor)), send_socket_(std::move(socket))
    {
        const NetServiceContext context{executor_, send_socket_, in_.brv_events, in_.mediator, &in_.services};
        for (const auto& service : in_.services.services()) {
            service->attach(context);
        }
    }

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // However the manager ends (its frame may be destroyed with the runtime), the services let go.
    ~NetworkManager()
    {
        for (const auto& service : in_.services.services()) {
            service->release();
        }
    }

    asio::awaitable<void> run()
    {
        while (!ending_) {
            auto command = co_await in_.commands.receive();
            if (!command) {
                break;
            }
            try {
                co_await dispatch(std::move(*command));
            } catch (const std::exception& e) {
                net_log().error("Failed to handle network command: {}", e.what());
            }
        }
    }

  private:
    asio::awaitable<void> dispatch(NetCommand command)
    {
        if (auto* own = std::get_if<net_command::Shutdown>(&command)) {
            co_await on(*own);
        } else if (auto* to = std::get_if<net_command::ToService>(&command)) {
            if (auto service = in_.services.find(to->service)) {
                co_await service->handle(std::move(command));
            } else {
                net_log().debug("No network service {} for its command; dropped", to->service);
            }
        }
    }

    asio::awaitable<void> on(net_command::Shutdown)
    {
        for (const auto& service : in_.services.services()) {
            co_await service->shutdown();
        }
        ending_ = true;
    }

    NetworkManagerInputs in_;
    asio::any_io_executor executor_;
    io::SharedUdpSocket send_socket_;
    bool ending_ = false;
};

} // namespace

std::pair<std::shared_ptr<NetCommandPoster>, QueueReceiver<NetCommand>>
make_net_command_queue(const asio::any_io_executor& executor)
{
    auto [sender, receiver] = make_queue<NetCommand>(executor);
    return {std::make_shared<NetCommandPoster>(std::move(sender)), std::move(receiver)};
}

asio::awaitable<void> run_network_manager(NetworkManagerInputs inputs)
{
    auto executor = co_await asio::this_coro::executor;
    io::UdpSocketOptions options;
    options.bind = inputs.send_bind;
    options.close_on_exec = true;
    options.broadcast = true;
    options.best_effort = {io::UdpSocketStep::broadcast};
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        net_log().error("Failed to bind UDP socket for sending, network features will be unavailable: {}",
                        opened.failure->message);
        co_return; // the command receiver goes with `inputs`: every later post fails
    }
    for (const io::UdpSocketFailure& failure : opened.best_effort_failures) {
        net_log().error("Failed to set broadcast on UDP socket, this could effect chat etc: {}",
                        failure.message);
    }
    auto socket = std::make_shared<udp::socket>(std::move(*opened.socket));
    NetworkManager manager(std::move(inputs), executor, std::move(socket));
    co_await manager.run();
}

} // namespace qm::net
