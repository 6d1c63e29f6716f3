// The network thread and the handle start-up keeps.
#include "net/manager/network_thread.hpp"

#include "io/interfaces.hpp"
#include "logging/net_log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include <pthread.h>

#include <future>
#include <system_error>
#include <thread>

namespace asio = boost::asio;

namespace qm::net {

using log::net_log;

void run_networking_thread(asio::io_context& io, NetworkManagerInputs inputs)
{
    // Named so that per-thread tools (top -H, perf, crash reports) tell it apart.
    pthread_setname_np(pthread_self(), "qm-network");
    asio::co_spawn(io, run_network_manager(std::move(inputs)), [&io](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                net_log().error("Failed to run network manager: {}", e.what());
            } catch (...) {
                net_log().error("Failed to run network manager: unknown error");
            }
        }
        io.stop();
    });
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            net_log().error("Failed to run network task: {}", e.what());
        }
    }
}

struct NetworkHandle::Thread
{
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    asio::thread_pool worker{1};
    io::SteadyClock clock;
    io::SystemInterfaces interfaces;
    NetServiceList services;
    std::shared_ptr<NetCommandPoster> commands;
    std::future<void> ended;
    std::thread thread;
    bool stopped = false;
};

NetworkHandle::NetworkHandle(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}
NetworkHandle::NetworkHandle(NetworkHandle&&) noexcept = default;
NetworkHandle& NetworkHandle::operator=(NetworkHandle&& other) noexcept
{
    if (this != &other) {
        stop();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

NetworkHandle::~NetworkHandle()
{
    stop();
}

std::shared_ptr<NetCommandSender> NetworkHandle::commands() const
{
    return thread_->commands;
}

const NetServiceList& NetworkHandle::services() const
{
    return thread_->services;
}

void NetworkHandle::stop(std::chrono::milliseconds timeout)
{
    if (!thread_ || thread_->stopped) {
        return;
    }
    thread_->stopped = true;
    (void)thread_->commands->post(net_command::Shutdown{});
    if (thread_->ended.wait_for(timeout) != std::future_status::ready) {
        net_log().error("Failed to stop the network manager within {} ms; stopping its runtime",
                        timeout.count());
        thread_->io->stop();
    }
    thread_->thread.join();
    thread_->worker.join();
}

Result<NetworkHandle> start_network_thread(NetworkThreadConfig config)
{
    auto thread = std::make_unique<NetworkHandle::Thread>();
    auto executor = thread->io->get_executor();
    auto [poster, receiver] = make_net_command_queue(executor);
    thread->commands = poster;

    const NetWorld world{&thread->interfaces, &thread->clock, thread->worker.get_executor(),
                         config.config_dir, std::move(config.known_source)};
    if (config.make_services) {
        thread->services = config.make_services(world);
    }
    NetworkManagerInputs inputs(std::move(receiver));
    inputs.brv_events = std::move(config.brv_events);
    inputs.mediator = std::move(config.mediator);
    inputs.services = thread->services;

    std::promise<void> ended;
    thread->ended = ended.get_future();
    try {
        thread->thread =
            std::thread([io = thread->io.get(), weak_poster = std::weak_ptr<NetCommandPoster>(poster),
                         inputs = std::move(inputs), ended = std::move(ended)]() mutable {
                run_networking_thread(*io, std::move(inputs));
                // Posts must stop reaching the runtime before it is dropped.
                if (auto p = weak_poster.lock()) {
                    p->close();
                }
                ended.set_value();
            });
    } catch (const std::system_error& e) {
        return make_error(fmt::format("failed to spawn thread: {}", e.what()));
    }
    return NetworkHandle(std::move(thread));
}

} // namespace qm::net
