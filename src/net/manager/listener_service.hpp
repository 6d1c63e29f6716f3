// The listener slot every listener service shares: its start, replace and stop protocol.
#pragma once

#include "io/stop.hpp"
#include "logging/net_log.hpp"
#include "net/manager/net_service.hpp"
#include "net/manager/task_handle.hpp"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::net {

// What a listener task gets besides its start command's arguments.
struct ListenerArgs
{
    std::shared_ptr<MediatorSender> mediator; // for the control listeners
    BrvEventPoster brv_events;                // for the feed listener
    // Set by the service at the start. A run that ends by itself clears it only while no newer start has
    // replaced the run: the replaced run ends after the new one has begun.
    SharedFlag running;
    io::StopToken stop;
    // Called by the task once it has actually started (bound); logs the service's start line. Never empty.
    std::function<void()> started;
};

template <typename Start>
using ListenerTask = std::function<boost::asio::awaitable<void>(Start, ListenerArgs)>;

// The runs of one listener slot. A start that replaces a running listener does not wait for it:
// the replaced run ends by itself afterwards. So a run clears the slot's shared running flag only
// while it is still the current run (else it would turn off the flag of the run that replaced it),
// and a run binds only once the run it replaced has ended and released its port.
// Thread-safe: no; used on the network thread.
class ListenerRuns
{
    struct RunState
    {
        bool ended = false;
        std::shared_ptr<boost::asio::steady_timer> waiter; // the replacing run, while it waits
    };

  public:
    class Run
    {
      public:
        bool is_current() const { return *current_ == id_; }
        // Completes once the run this one replaced (if any) has ended.
        boost::asio::awaitable<void> previous_ended();
        // Marks this run ended and wakes the run waiting for it.
        void end();

      private:
        friend class ListenerRuns;
        Run(std::shared_ptr<std::uint64_t> current, std::uint64_t id, std::shared_ptr<RunState> previous,
            std::shared_ptr<RunState> own)
            : current_(std::move(current)), id_(id), previous_(std::move(previous)), own_(std::move(own))
        {
        }
        std::shared_ptr<std::uint64_t> current_;
        std::uint64_t id_;
        std::shared_ptr<RunState> previous_;
        std::shared_ptr<RunState> own_;
    };

    // A new run; every earlier run stops being current.
    Run begin();

  private:
    std::shared_ptr<std::uint64_t> current_ = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<RunState> last_;
};

// Ends a run however it ends (an exception or a dropped runtime included): clears the slot's running
// flag unless a newer run has taken the slot, and wakes the run that replaced it.
struct EndOfRun
{
    ListenerRuns::Run run;
    SharedFlag running;
    EndOfRun(ListenerRuns::Run r, SharedFlag flag) : run(std::move(r)), running(std::move(flag)) {}
    EndOfRun(const EndOfRun&) = delete;
    EndOfRun& operator=(const EndOfRun&) = delete;
    ~EndOfRun()
    {
        if (running && run.is_current()) {
            running->store(false);
        }
        run.end();
    }
};

// The texts of one listener service.
template <typename Start> struct ListenerTexts
{
    std::function<std::string(const Start&)> requested; // logged when the start is handled; empty: none
    std::function<void(const Start&)> started;          // logs its line once the task has bound
    const char* stopping = nullptr;                     // logged when a running task is stopped
    const char* what = "listener";                      // in "Failed to run {what}: {error}"
};

// A listener service's own command: its start or its stop.
template <typename Start, typename Stop> using ListenerCommand = std::variant<Start, Stop>;

// A stop always goes into the manager's queue; a start waits like any setting.
template <typename Start, typename Stop>
QueueAdmission listener_admission(const ListenerCommand<Start, Stop>& c)
{
    return std::holds_alternative<Stop>(c) ? QueueAdmission::always : QueueAdmission::essential;
}

// Posts a listener service's starts and stops.
template <typename Start, typename Stop>
std::shared_ptr<ServiceCommandPoster<ListenerCommand<Start, Stop>>>
make_listener_poster(std::shared_ptr<NetCommandSender> network, std::string_view service)
{
    return std::make_shared<ServiceCommandPoster<ListenerCommand<Start, Stop>>>(
        std::move(network), std::string(service), &listener_admission<Start, Stop>);
}

// A listener service: Start spawns the task (replacing a running one, which ends by itself), Stop
// stops and awaits it and clears the flag, Shutdown stops it and leaves the flag.
// Thread-safe: no; used on the network thread (running() yes).
template <typename Start, typename Stop>
class ListenerService final : public TypedNetService<ListenerCommand<Start, Stop>>
{
  public:
    ListenerService(std::string name, ListenerTask<Start> task, ListenerTexts<Start> texts)
        : name_(std::move(name)), task_(std::move(task)), texts_(std::move(texts)),
          running_(std::make_shared<std::atomic<bool>>(false))
    {
    }

    std::string_view name() const override { return name_; }
    SharedFlag running() const override { return running_; }

    void attach(const NetServiceContext& context) override
    {
        executor_ = context.executor;
        mediator_ = context.mediator;
        brv_events_ = context.brv_events;
    }

    boost::asio::awaitable<void> on_command(ListenerCommand<Start, Stop> command) override
    {
        if (auto* start = std::get_if<Start>(&command)) {
            this->start(std::move(*start));
        } else {
            co_await stop(true);
        }
    }

    boost::asio::awaitable<void> shutdown() override { co_await stop(false); }

    void release() override
    {
        task_handle_.reset();
        stop_source_.reset();
        mediator_.reset();
        brv_events_.reset();
    }

  private:
    void start(Start command)
    {
        const std::string requested = texts_.requested ? texts_.requested(command) : std::string();
        auto [source, token] = io::make_stop_channel(executor_);
        running_->store(true);
        // Always callable: a listener without a start line still reports its start.
        std::function<void()> started = [] {};
        if (texts_.started) {
            started = [texts = texts_, command] { texts.started(command); };
        }
        ListenerArgs args{mediator_, brv_events_, running_, std::move(token), std::move(started)};
        // The old task's stop channel closes here, so it ends by itself; it is not awaited.
        task_handle_.emplace(spawn_task(executor_, task_(std::move(command), std::move(args)), texts_.what));
        stop_source_.emplace(std::move(source));
        if (!requested.empty()) {
            log::net_log().info("{}", requested);
        }
    }

    boost::asio::awaitable<void> stop(bool clear_flag)
    {
        auto task = std::exchange(task_handle_, std::nullopt);
        auto stop = std::exchange(stop_source_, std::nullopt);
        if (task) {
            if (texts_.stopping != nullptr) {
                log::net_log().info("{}", texts_.stopping);
            }
            if (stop) {
                stop->request_stop();
            }
            co_await task->wait();
        }
        stop.reset();
        if (clear_flag) {
            running_->store(false);
        }
    }

    std::string name_;
    ListenerTask<Start> task_;
    ListenerTexts<Start> texts_;
    SharedFlag running_;
    boost::asio::any_io_executor executor_;
    std::shared_ptr<MediatorSender> mediator_;
    BrvEventPoster brv_events_;
    std::optional<TaskHandle> task_handle_;
    std::optional<io::StopSource> stop_source_;
};

} // namespace qm::net
