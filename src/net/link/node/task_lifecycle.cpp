// Task lifecycles: stop, start, the gated handling and the gated run.
#include "net/link/node/task_lifecycle.hpp"

#include <algorithm>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// Completes once the state leaves `running`, or its owner has gone.
asio::awaitable<void> leaves_running(WatchReceiver<LifecycleState>& state)
{
    // Both `stopped` and `starting` count as leaving; a wake-up that finds `running` again goes
    // back to waiting.
    for (;;) {
        const bool alive = co_await state.changed();
        if (!alive || state.borrow().kind != LifecycleState::Kind::running) {
            co_return;
        }
    }
}

} // namespace

Subscription::Subscription(const TaskLifecycle& lifecycle) : Subscription(lifecycle.watch()) {}

Subscription::Subscription(const LifecycleWatch& watch)
    : watch_(watch), slot_(std::make_shared<detail::AckSlot>())
{
    std::lock_guard lock(watch_.shared->registry_mutex);
    watch_.shared->slots.push_back(slot_);
}

Subscription::~Subscription()
{
    // A moved-from subscription has a null `shared` and does nothing here. The slot goes before
    // the notification, since a start woken earlier would still find it alive and wait again.
    if (const auto shared = std::move(watch_.shared)) {
        slot_.reset();
        shared->acknowledged.notify_one();
    }
}

void Subscription::acknowledge(std::uint64_t generation)
{
    {
        std::lock_guard lock(watch_.shared->registry_mutex);
        slot_->generation = generation;
    }
    watch_.shared->acknowledged.notify_one();
}

asio::awaitable<void> stop_lifecycle(TaskLifecycle& lifecycle)
{
    // The state changes before the gate is asked for, because tasks holding it shared watch for
    // that change to let go. An already stopped lifecycle still waits for the gate.
    lifecycle.state_.send_if_modified([](LifecycleState& state) {
        if (state.kind == LifecycleState::Kind::stopped) {
            return false;
        }
        state = LifecycleState::stopped();
        return true;
    });
    const std::shared_ptr<detail::LifecycleShared> shared = lifecycle.shared_;
    RwGate::Hold exclusive = co_await shared->gate.lock_exclusive();
}

asio::awaitable<void> start_lifecycle(TaskLifecycle& lifecycle, std::function<void()> before_running)
{
    if (lifecycle.state_.borrow().kind == LifecycleState::Kind::running) {
        co_return;
    }
    const std::shared_ptr<detail::LifecycleShared> shared = lifecycle.shared_;
    // `fetch_add` returns the old value, so the first start gets 1, above the 0 of a fresh slot,
    // which therefore holds the start back until its task acknowledges.
    const std::uint64_t generation = shared->generation.fetch_add(1) + 1;
    lifecycle.state_.send(LifecycleState::starting(generation));
    for (;;) {
        bool all_seen = false;
        {
            std::lock_guard lock(shared->registry_mutex);
            auto& slots = shared->slots;
            slots.erase(
                std::remove_if(slots.begin(), slots.end(),
                               [](const std::weak_ptr<detail::AckSlot>& slot) { return slot.expired(); }),
                slots.end());
            all_seen = std::all_of(slots.begin(), slots.end(),
                                   [generation](const std::weak_ptr<detail::AckSlot>& slot) {
                                       // A slot that expires after the erase counts as seen, and
                                       // `>=` lets the UINT64_MAX set by `retire` satisfy this
                                       // start and later ones.
                                       const auto live = slot.lock();
                                       return !live || live->generation >= generation;
                                   });
        }
        if (all_seen) {
            break;
        }
        co_await shared->acknowledged.notified();
    }
    // Tasks in `gated_receive` have drained their input and still discard what arrives, so this
    // step ends before any of them takes a message to handle.
    if (before_running) {
        before_running();
    }
    lifecycle.state_.send(LifecycleState::running());
}

asio::awaitable<bool> handle_gated(LifecycleWatch& watch, RwGate::Hold hold, asio::awaitable<void> handling)
{
    if (watch.state.has_changed()) {
        co_return false;
    }
    // `||` cancels the loser and waits for it to unwind, so the hold is released only once an
    // abandoned handling has ended. Index 1 means the handling finished first.
    auto first = co_await (watch.state.changed() || std::move(handling));
    hold.release();
    co_return first.index() == 1;
}

asio::awaitable<bool> gated_run(LifecycleWatch watch, std::uint64_t generation, asio::awaitable<void> work)
{
    RwGate::Hold hold = co_await watch.shared->gate.lock_shared();
    // The wait for the gate can span a stop and a restart: work handed over under generation 3
    // then finds 4 and is dropped. `borrow_and_update` marks this state as seen, so that
    // `leaves_running` waits for a later change.
    if (watch.state.borrow_and_update().kind != LifecycleState::Kind::running ||
        watch.shared->generation.load() != generation) {
        co_return false;
    }
    auto first = co_await (leaves_running(watch.state) || std::move(work));
    co_return first.index() == 1;
}

} // namespace qm::link
