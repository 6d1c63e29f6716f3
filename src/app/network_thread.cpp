// The network thread's runtime and its command queue.
#include "app/network_thread.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "logging/log.hpp"

namespace qm::app {

struct NetworkThread::Core
{
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::mutex mutex; // guards closed and the work guard
    bool closed = false;
    std::unique_ptr<NetworkManager> manager; // touched on the network thread only
    std::thread thread;
};

namespace {

class CoreSender final : public NetCommandSender
{
  public:
    explicit CoreSender(std::shared_ptr<NetworkThread::Core> core) : core_(std::move(core)) {}

    std::optional<NetCommand> post(NetCommand command) override
    {
        std::lock_guard lock(core_->mutex);
        if (core_->closed) {
            return command;
        }
        // A raw pointer: handlers run only inside io.run() on the thread, which is joined before the
        // core goes; handlers still queued when the io_context is destroyed are dropped unrun.
        auto* core = core_.get();
        boost::asio::post(core->io, [core, command = std::move(command)]() mutable {
            try {
                if (core->manager) {
                    core->manager->handle(std::move(command));
                }
            } catch (const std::exception& e) {
                log::logger("network")->error("Failed to handle network command: {}", e.what());
            }
        });
        return std::nullopt;
    }

  private:
    std::shared_ptr<NetworkThread::Core> core_;
};

void run_network_thread(NetworkThread::Core& core, const NetworkManagerFactory& factory,
                        NetworkManagerInputs inputs)
{
    try {
        inputs.io = &core.io;
        core.manager = factory(std::move(inputs));
    } catch (const std::exception& e) {
        log::logger("network")->error("Failed to start the network manager: {}", e.what());
    }
    for (;;) {
        try {
            core.io.run();
            break;
        } catch (const std::exception& e) {
            log::logger("network")->error("Failed to run a network task: {}", e.what());
        }
    }
    try {
        core.manager.reset();
    } catch (const std::exception& e) {
        log::logger("network")->error("Failed to stop the network manager: {}", e.what());
    }
}

} // namespace

Result<std::unique_ptr<NetworkThread>> NetworkThread::start(const NetworkManagerFactory& factory,
                                                            NetworkManagerInputs inputs)
{
    std::unique_ptr<NetworkThread> thread(new NetworkThread);
    thread->core_ = std::make_shared<Core>();
    try {
        thread->core_->thread =
            std::thread([core = thread->core_.get(), factory, inputs = std::move(inputs)]() mutable {
                run_network_thread(*core, factory, std::move(inputs));
            });
    } catch (const std::system_error& e) {
        return make_error(fmt::format("failed to spawn thread: {}", e.what()));
    }
    return thread;
}

NetworkThread::~NetworkThread()
{
    stop();
}

std::shared_ptr<NetCommandSender> NetworkThread::commands() const
{
    return std::make_shared<CoreSender>(core_);
}

void NetworkThread::stop()
{
    if (!core_) {
        return;
    }
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->closed) {
            core_->closed = true;
            auto* core = core_.get();
            boost::asio::post(core->io, [core] {
                try {
                    if (core->manager) {
                        core->manager->shutdown();
                    }
                } catch (const std::exception& e) {
                    log::logger("network")->error("Failed to stop the network tasks: {}", e.what());
                }
            });
            core_->work.reset();
        }
    }
    if (core_->thread.joinable()) {
        core_->thread.join();
    }
}

} // namespace qm::app
