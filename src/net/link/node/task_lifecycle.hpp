// Task lifecycles: the shared record through which a group of Link's background tasks is switched on
// and off, with generations, acknowledgements and a gate that a stop waits on.
#pragma once

#include "io/async_queue.hpp"
#include "net/link/platform/notify.hpp"
#include "net/link/platform/rw_gate.hpp"
#include "net/link/platform/watch.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::link {

struct LifecycleState
{
    enum class Kind : std::uint8_t
    {
        stopped = 0,
        starting = 1, // carries the generation of the start under way
        running = 2,
    };
    Kind kind = Kind::stopped;
    std::uint64_t generation = 0; // set only while starting

    static LifecycleState stopped() { return {}; }
    static LifecycleState starting(std::uint64_t generation) { return {Kind::starting, generation}; }
    static LifecycleState running() { return {Kind::running, 0}; }
    bool operator==(const LifecycleState&) const = default;
};

namespace detail {

// The generation with which a task has seen `starting`; guarded by the registry's mutex.
struct AckSlot
{
    std::uint64_t generation = 0;
};

// What a lifecycle shares with its tasks, apart from the state's owning end.
struct LifecycleShared
{
    RwGate gate;
    std::atomic<std::uint64_t> generation{0};
    std::mutex registry_mutex; // never held across an await
    std::vector<std::weak_ptr<AckSlot>> slots;
    PermitNotify acknowledged;
};

} // namespace detail

// A task's view of a lifecycle: its state and gate. It does not keep the lifecycle's owner alive.
// Thread-safe: no; each copy belongs to one task.
struct LifecycleWatch
{
    WatchReceiver<LifecycleState> state;
    std::shared_ptr<detail::LifecycleShared> shared;
};

// The instance's end of one lifecycle; its tasks see it gone when it is destroyed.
// Thread-safe: no; it belongs to the Link IO thread, where its steps run.
class TaskLifecycle
{
  public:
    TaskLifecycle() : shared_(std::make_shared<detail::LifecycleShared>()) {}

    LifecycleState state() const { return state_.borrow(); }
    // The generation of the current or last start.
    std::uint64_t generation() const { return shared_->generation.load(); }
    LifecycleWatch watch() const { return {state_.subscribe(), shared_}; }

  private:
    friend class Subscription;
    friend boost::asio::awaitable<void> stop_lifecycle(TaskLifecycle& lifecycle);
    friend boost::asio::awaitable<void> start_lifecycle(TaskLifecycle& lifecycle,
                                                        std::function<void()> before_running);
    WatchSender<LifecycleState> state_{LifecycleState::stopped()};
    std::shared_ptr<detail::LifecycleShared> shared_;
};

// One gated task's subscription: its watch and its acknowledgement slot. A start never waits for the
// slot of a subscription that has gone. Thread-safe: no; it belongs to its task.
class Subscription
{
  public:
    // Registers a new acknowledgement slot; the starter of a task subscribes before it spawns the task.
    explicit Subscription(const TaskLifecycle& lifecycle);
    // The same through a task's view, for a task that starts further tasks of its lifecycle.
    explicit Subscription(const LifecycleWatch& watch);
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) = delete;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    // Wakes a start that may be waiting for this task alone, so that it looks again and finds it gone.
    ~Subscription();

    LifecycleWatch& watch() { return watch_; }

    // Records that the task has seen `starting` with `generation` and wakes the start.
    void acknowledge(std::uint64_t generation);
    // For a task that ends while its subscription is kept: no start waits for it any more.
    void retire() { acknowledge(UINT64_MAX); }

  private:
    LifecycleWatch watch_;
    std::shared_ptr<detail::AckSlot> slot_;
};

inline Subscription subscribe(const TaskLifecycle& lifecycle)
{
    return Subscription(lifecycle);
}
inline Subscription subscribe(const LifecycleWatch& watch)
{
    return Subscription(watch);
}

// The steps and waits below run on the Link IO thread, where the lifecycle belongs. Thread-safe: no.

// Sets `stopped` (telling the watchers only when it was not stopped yet), then waits until no gated task
// holds the gate.
boost::asio::awaitable<void> stop_lifecycle(TaskLifecycle& lifecycle);

// On a lifecycle that is not running: raises the generation, sets `starting` with it, waits until every
// subscribed task still there has acknowledged it, runs `before_running` (when given), then sets
// `running`. On a running one: nothing.
boost::asio::awaitable<void> start_lifecycle(TaskLifecycle& lifecycle, std::function<void()> before_running);
inline boost::asio::awaitable<void> start_lifecycle(TaskLifecycle& lifecycle)
{
    return start_lifecycle(lifecycle, {});
}

// A message taken while the lifecycle ran, with the generation then and the shared hold on the gate.
template <typename T> struct GatedMessage
{
    T message;
    std::uint64_t generation = 0;
    RwGate::Hold hold;
};

// The next message to handle while the lifecycle runs; none when no more can come (the input is closed
// and empty, or the lifecycle's owner has gone). Messages queued or arriving while it does not run are
// discarded, and a `starting` seen is acknowledged. Cancellable.
template <typename T>
boost::asio::awaitable<std::optional<GatedMessage<T>>> gated_receive(Subscription& subscription,
                                                                     io::QueueReceiver<T>& input)
{
    using namespace boost::asio::experimental::awaitable_operators;
    LifecycleWatch& watch = subscription.watch();
    for (;;) {
        const LifecycleState state = watch.state.borrow_and_update();
        if (state.kind == LifecycleState::Kind::running) {
            RwGate::Hold hold = co_await watch.shared->gate.lock_shared();
            if (watch.state.borrow().kind != LifecycleState::Kind::running) {
                continue;
            }
            const std::uint64_t generation = watch.shared->generation.load();
            // The state's change is looked at first.
            if (watch.state.has_changed()) {
                io::drain(input);
                continue;
            }
            auto first = co_await (watch.state.changed() || input.receive());
            if (first.index() == 0) {
                if (!std::get<0>(first)) {
                    co_return std::nullopt; // no change can come any more
                }
                io::drain(input);
                continue;
            }
            auto& message = std::get<1>(first);
            if (!message) {
                co_return std::nullopt;
            }
            co_return GatedMessage<T>{std::move(*message), generation, std::move(hold)};
        }
        io::drain(input);
        if (state.kind == LifecycleState::Kind::starting) {
            subscription.acknowledge(state.generation);
        }
        if (watch.state.has_changed()) {
            continue;
        }
        auto first = co_await (watch.state.changed() || input.receive());
        if (first.index() == 0) {
            if (!std::get<0>(first)) {
                co_return std::nullopt;
            }
            continue;
        }
        if (!std::get<1>(first)) {
            co_return std::nullopt;
        }
        // A message while not running: discarded.
    }
}

// Handles a received message with its hold, abandoned at whatever point it waits when the lifecycle's
// state changes (looked at first); the hold goes at the end either way. True when it ran to its end.
boost::asio::awaitable<bool> handle_gated(LifecycleWatch& watch, RwGate::Hold hold,
                                          boost::asio::awaitable<void> handling);

// Runs `work` handed over under `generation`, holding the gate shared: dropped unstarted when the
// lifecycle does not run or has been restarted since; dropped unfinished when it leaves `running` (or
// its owner goes). True when the work ran to its end.
boost::asio::awaitable<bool> gated_run(LifecycleWatch watch, std::uint64_t generation,
                                       boost::asio::awaitable<void> work);

} // namespace qm::link
