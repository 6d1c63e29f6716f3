// The TCNet master's start and stop protocol.
#include "net/tcnet/tcnet_service.hpp"

#include "logging/net_log.hpp"
#include "net/manager/task_handle.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include <optional>

namespace asio = boost::asio;

namespace qm::tcnet {

using log::net_log;

namespace {

// Runs one master at a time as a spawned task and controls it through a single stop queue. Attach
// creates that queue and must come before the first command, since start and stop use it
// unchecked. A start ends the previous run, raises the running flag and spawns the next run; a
// stop signals, waits for the task and then clears the flag. The flag and the update queue are
// created once with the service, so every run and everyone holding the ports share the same two
// objects.
class Service final : public net::TypedNetService<TcnetCommand>
{
  public:
    explicit Service(std::shared_ptr<TcnetMaster> master)
        : master_(std::move(master)), running_(std::make_shared<std::atomic<bool>>(false)),
          updates_(std::make_shared<TcnetUpdateQueue>())
    {
    }
    const std::shared_ptr<TcnetUpdateQueue>& updates() const { return updates_; }
    std::string_view name() const override { return kService; }
    net::SharedFlag running() const override { return running_; }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        auto [sender, receiver] = net::make_queue<net::Unit>(executor_);
        stop_sender_.emplace(std::move(sender));
        stop_ = std::make_shared<net::QueueReceiver<net::Unit>>(std::move(receiver));
    }
    asio::awaitable<void> on_command(TcnetCommand command) override
    {
        if (auto* c = std::get_if<StartTcnet>(&command)) {
            co_await start(std::move(c->bind_address));
        } else if (std::holds_alternative<StopTcnet>(command)) {
            co_await stop();
        }
    }
    void release() override
    {
        task_.reset();
        stop_sender_.reset();
        stop_.reset();
    }

  private:
    asio::awaitable<void> start(std::string bind_address)
    {
        // Wait for the old run to finish before starting the next, because both would read the
        // same stop queue. The handle moves into a temporary that lives until the wait is over.
        if (task_) {
            (void)stop_sender_->try_send(net::Unit{});
            co_await std::exchange(task_, std::nullopt)->wait();
        }
        // This must follow the wait: earlier, it could take the stop meant for the old run.
        // Without it, a stop sent while no task was running would end the new run at once.
        net::drain(*stop_); // stale stops of earlier stop commands
        running_->store(true);
        // The callback owns a copy of the address because the run goes on after this coroutine has
        // returned.
        MasterRun run{stop_, [bind_address] { net_log().info("Started TCNet master on {}", bind_address); },
                      updates_};
        task_.emplace(net::spawn_task(
            executor_, net::owned_by(master_, master_->run(bind_address, std::move(run))), "TCNet master"));
    }

    asio::awaitable<void> stop()
    {
        (void)stop_sender_->try_send(net::Unit{});
        if (auto task = std::exchange(task_, std::nullopt)) {
            net_log().info("Stopping TCNet");
            co_await task->wait();
        }
        // Cleared only after the task has ended, and also when there was none.
        running_->store(false);
    }

    std::shared_ptr<TcnetMaster> master_;
    net::SharedFlag running_;
    asio::any_io_executor executor_;
    std::optional<net::QueueSender<net::Unit>> stop_sender_;
    std::shared_ptr<net::QueueReceiver<net::Unit>> stop_;
    // Empty before the first start and after a stop; a run that ended by itself still leaves its
    // handle here.
    std::optional<net::TaskHandle> task_;
    std::shared_ptr<TcnetUpdateQueue> updates_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<TcnetMaster> master)
{
    return std::make_shared<Service>(std::move(master));
}

std::optional<TcnetPorts> tcnet_ports(const net::NetServiceList& services)
{
    auto service = services.find_as<Service>(kService);
    if (!service) {
        return std::nullopt;
    }
    // Shared ownership: the queue and the flag stay valid for the holder even after the service is
    // gone.
    return TcnetPorts{service->updates(), service->running()};
}

} // namespace qm::tcnet
