// The gateway's observer task, its pruning and the time-out list.
#include "net/link/discovery/gateway.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/receive.hpp"
#include "net/link/discovery/topology_monitor.hpp"
#include "net/link/platform/notify.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// Tracks how long each peer may stay silent and reports sightings, departures and time-outs to an
// observer. run_gateway_observer takes messenger events one at a time; a peer state renews the
// peer's entry in the shared time-out list and starts a pruning task, which sleeps until the
// earliest deadline has passed, removes the expired entries and schedules the next run. All of
// this relies on the list staying sorted by deadline, so that its front expires first.
// run_peer_gateway starts the observer beside the socket workers and lasts as long as the
// broadcast loop.
spdlog::logger& gateway_log()
{
    static const auto logger = log::target_logger(kGatewayLogTarget);
    return *logger;
}

std::int64_t ms_since(io::Clock::time_point epoch, io::Clock::time_point instant)
{
    // An instant before the epoch counts as 0, so the log shows no negative times.
    if (instant < epoch) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(instant - epoch).count();
}

// The observer's and every pruning task's share; the notifier cancels the pruning tasks that wait.
struct Pruning
{
    GatewayTimeouts gateway;
    LifecycleWatch lifecycle;
    // Shared by all copies of this struct, so one notification reaches every waiting pruning task.
    std::shared_ptr<Notify> notifier;
    asio::any_io_executor executor;
};

// Declared ahead because pruning_work and schedule_pruning call each other.
void schedule_pruning(const Pruning& pruning, std::uint64_t generation);

// Takes its state by value, since the detached task outlives the call that scheduled it.
asio::awaitable<void> pruning_work(Pruning pruning, io::Clock::time_point at, std::uint64_t generation)
{
    auto& log = gateway_log();
    const GatewayTimeouts& gateway = pruning.gateway;
    // The first of the two to finish cancels the other; index 1 means that the notification won
    // over the deadline.
    const auto woken = co_await (gateway.clock->sleep_until(at) || pruning.notifier->notified());
    if (woken.index() == 1) {
        co_return; // a newer peer state rescheduled it
    }
    // Starts as true and changes only if the list could be read, so a list whose lock is busy ends
    // the run just as an empty one does.
    bool empty = true;
    if (!gateway.peer_timeouts->try_with(
            [&](const std::vector<PeerTimeout>& list) { empty = list.empty(); }) ||
        empty) {
        co_return;
    }
    // The expired entries are taken out under the lock and reported after it is released, so the
    // awaits below do not hold it.
    const auto expired = prune_peers(*gateway.peer_timeouts, *gateway.clock, gateway.epoch);
    auto observer = gateway.observer;
    for (const auto& entry : expired) {
        log.info("pruning peer {}", fmt_node_id_hex(entry.node_id));
        const auto sent = co_await observer.send(peer_event::PeerTimedOut{entry.node_id});
        // When the observer can't be reached, the run ends and schedules no other.
        if (!sent) {
            log.debug("Failed to send PeerTimedOut event: {}", sent.error());
            co_return;
        }
    }
    // Peers that all went quiet at once must still time out: the next run is due at the new earliest
    // deadline, not only after the next announcement.
    schedule_pruning(pruning, generation);
}

void schedule_pruning(const Pruning& pruning, std::uint64_t generation)
{
    // The front entry is copied out, so the lock is free again before the logging and the spawn.
    std::optional<PeerTimeout> first;
    if (!pruning.gateway.peer_timeouts->try_with([&](const std::vector<PeerTimeout>& list) {
            if (!list.empty()) {
                first = list.front();
            }
        }) ||
        !first) {
        return;
    }
    // prune_peers keeps an entry whose deadline equals now, so waking exactly on the deadline
    // would remove nothing; the delay is added on top of it.
    const auto at = first->deadline + kPruningDelay;
    gateway_log().debug(
        "scheduling next pruning for {}ms since gateway initialization epoch because of peer {}",
        ms_since(pruning.gateway.epoch, at), fmt_node_id_hex(first->node_id));
    // The lambda captures nothing and gets its state as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary closure.
    asio::co_spawn(
        pruning.executor,
        [](Pruning pruning, io::Clock::time_point at, std::uint64_t generation) -> asio::awaitable<void> {
            // Copied out first, because pruning is moved away in the call below, where the order
            // of evaluating the arguments is unspecified.
            LifecycleWatch watch = pruning.lifecycle;
            co_await gated_run(std::move(watch), generation,
                               pruning_work(std::move(pruning), at, generation));
        }(pruning, at, generation),
        asio::detached);
}

// Renews a peer's deadline, then tells the observer, then replaces the waiting pruning run by one
// for the new earliest deadline.
asio::awaitable<void> handle_peer_state(const Pruning& pruning, std::uint64_t generation,
                                        messenger_event::PeerStateEvent event)
{
    auto& log = gateway_log();
    const GatewayTimeouts& gateway = pruning.gateway;
    const NodeId node = event.peer_state.node_id;
    log.debug("received peer state from messenger");
    // Drops the peer's old entry first, so a peer that announces itself again is not listed twice.
    gateway.peer_timeouts->with([&](std::vector<PeerTimeout>& list) {
        std::erase_if(list, [&](const auto& e) { return e.node_id == node; });
    });
    // A ttl above kMaxPeerTimeout is cut down to it, so a peer can't put off its own time-out for
    // longer than that.
    const auto ttl = std::min<std::chrono::seconds>(std::chrono::seconds(event.ttl), kMaxPeerTimeout);
    const PeerTimeout entry{gateway.clock->now() + ttl, node};
    log.debug("updating peer timeout status for peer {} with TTL {} seconds (capped at 3)",
              fmt_node_id_hex(node), event.ttl);
    if (!gateway.peer_timeouts->try_with([&](std::vector<PeerTimeout>& list) {
            // Before the first entry that is not earlier: the newest first among equal deadlines.
            const auto at = std::find_if(list.begin(), list.end(),
                                         [&](const PeerTimeout& e) { return e.deadline >= entry.deadline; });
            // Keeps the list sorted: a new deadline of 4 among 2, 4 and 6 goes in at index 1, and
            // one later than all others goes to the end.
            list.insert(at, entry);
        })) {
        log.debug("Could not acquire peer_timeouts lock to update timeout for peer {}",
                  fmt_node_id_hex(node));
    }
    log.debug("sending peer state to observer");
    auto observer = gateway.observer;
    const auto sent = co_await observer.send(peer_event::SawPeer{std::move(event.peer_state)});
    if (!sent) {
        log.debug("Failed to send SawPeer event: {}", sent.error());
        co_return;
    }
    // The older waiters are woken before the next run is scheduled, so this notification can't end
    // the new run.
    pruning.notifier->notify_waiters();
    schedule_pruning(pruning, generation);
}

// Reports a departure just for a peer that is still listed, so a repeated BYEBYE brings no second
// event once the entry is gone.
asio::awaitable<void> handle_byebye(const GatewayTimeouts& gateway, messenger_event::ByeBye event)
{
    auto& log = gateway_log();
    const NodeId node = event.node_id;
    const std::string hex = fmt_node_id_hex(node);
    log.info("Processing BYEBYE from peer {}", hex);
    if (!find_peer(*gateway.peer_timeouts, node)) {
        log.info("Peer {} not found in timeout list (may have already been removed)", hex);
        co_return;
    }
    log.info("Found peer {} in timeout list, sending PeerLeft event", hex);
    auto observer = gateway.observer;
    const auto sent = co_await observer.send(peer_event::PeerLeft{node});
    if (sent) {
        log.info("Successfully sent PeerLeft event for peer {}", hex);
    } else {
        log.debug("Failed to send PeerLeft event: {}", sent.error());
    }
    // Runs whether or not the send succeeded, so a departed peer is not left to time out later.
    if (gateway.peer_timeouts->try_with([&](std::vector<PeerTimeout>& list) {
            std::erase_if(list, [&](const auto& e) { return e.node_id == node; });
        })) {
        log.info("Removed peer {} from timeout list", hex);
    } else {
        log.debug("Could not acquire peer_timeouts lock to remove peer {}", hex);
    }
}

} // namespace

// False means either that the peer is absent or that the lock was busy; just the log tells the two
// apart.
bool find_peer(PeerTimeouts& peer_timeouts, const NodeId& node_id)
{
    bool found = false;
    if (!peer_timeouts.try_with([&](const std::vector<PeerTimeout>& list) {
            found =
                std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.node_id == node_id; });
        })) {
        gateway_log().debug("Could not acquire peer_timeouts lock in find_peer for {}",
                            fmt_node_id_hex(node_id));
        return false;
    }
    gateway_log().debug("find_peer: Looking for peer {}, found: {}", fmt_node_id_hex(node_id), found);
    return found;
}

std::vector<PeerTimeout> prune_peers(PeerTimeouts& peer_timeouts, const io::Clock& clock,
                                     io::Clock::time_point epoch)
{
    gateway_log().info("pruning peers @ {}ms since gateway initialization epoch",
                       ms_since(epoch, clock.now()));
    return peer_timeouts.with([&](std::vector<PeerTimeout>& list) {
        // Read under the lock, so time spent waiting for it counts and this can be later than the
        // time logged above.
        const auto now = clock.now();
        // An entry whose deadline equals now stays.
        const auto end =
            std::find_if(list.begin(), list.end(), [&](const PeerTimeout& e) { return !(e.deadline < now); });
        // Because the list is sorted, the expired entries are a prefix: at time 5, deadlines 3, 5
        // and 8 yield the 3 and keep the other two.
        std::vector<PeerTimeout> expired(list.begin(), end);
        list.erase(list.begin(), end);
        return expired;
    });
}

asio::awaitable<void> clear_peer_timeouts(TaskLifecycle& lifecycle, PeerTimeouts& peer_timeouts)
{
    // The stop is awaited before the list is cleared, so a task still at work does not add an
    // entry after the clear.
    co_await stop_lifecycle(lifecycle);
    peer_timeouts.with([](std::vector<PeerTimeout>& list) { list.clear(); });
}

asio::awaitable<void> run_gateway_observer(GatewayTimeouts gateway, Subscription subscription,
                                           io::QueueReceiver<MessengerEvent> events)
{
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    // Lives in this frame for the whole loop; the handlers refer to it, while each pruning task
    // gets its own copy.
    const Pruning pruning{std::move(gateway), subscription.watch(), std::make_shared<Notify>(), executor};
    for (;;) {
        // An empty result ends the observer.
        auto got = co_await gated_receive(subscription, events);
        if (!got) {
            co_return;
        }
        // The generation that came with the event is passed on to the pruning task it starts,
        // where gated_run receives it.
        const std::uint64_t generation = got->generation;
        // This just creates the handler: an Asio awaitable does not start until awaited, so the
        // work begins under handle_gated. The explicit return type gives both branches one type.
        auto handling = std::visit(
            [&](auto& event) -> asio::awaitable<void> {
                using Event = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<Event, messenger_event::PeerStateEvent>) {
                    return handle_peer_state(pruning, generation, std::move(event));
                } else {
                    return handle_byebye(pruning.gateway, std::move(event));
                }
            },
            got->message);
        // Awaited before the next receive, so events are handled in the order they arrive.
        co_await handle_gated(subscription.watch(), std::move(got->hold), std::move(handling));
    }
}

asio::awaitable<void> run_peer_gateway(GatewayTimeouts gateway, GatewayRun run, TaskLifecycle& lifecycle,
                                       io::QueueReceiver<MessengerEvent> events)
{
    auto& log = gateway_log();
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    // The node state may be unavailable at this moment; the log line then shows a default NodeId.
    const auto self = run.messenger.node_state->try_get();
    std::string local = "None";
    if (run.messenger.discovery_socket) {
        // With an error code, a socket that can't report its endpoint is logged as "None" and does
        // not throw.
        boost::system::error_code ec;
        const auto endpoint = run.messenger.discovery_socket->local_endpoint(ec);
        if (!ec) {
            local = fmt::format("Some({}:{})", endpoint.address().to_string(), endpoint.port());
        }
    }
    log.info("initializing peer gateway {} on interface {}", debug_string(self ? self->node_id : NodeId{}),
             local);

    TaskSet responder_tasks(executor);
    start_ping_responder(responder_tasks, run.measurement_socket, run.pong_routes, run.responder,
                         *run.messenger.clock);

    // Two sets, so that a failure is logged under the text for its own group.
    TaskSet gateway_workers(executor);
    TaskSet messenger_workers(executor);
    messenger_workers.spawn(run_discovery_receive_worker(run.messenger.discovery_socket, std::nullopt,
                                                         subscribe(lifecycle), run.messenger));
    // Covers the leases present at this moment; each worker is told which lease it serves, while
    // the one above gets none.
    for (const IngressLease& lease : snapshot_ingress_leases(*run.messenger.interfaces)) {
        messenger_workers.spawn(run_discovery_receive_worker(lease.socket, OwnLease::of(lease),
                                                             subscribe(lifecycle), run.messenger));
    }
    messenger_workers.spawn(
        run_discovery_topology_monitor(run.messenger, lifecycle.watch(), *run.pool, run.interfaces));
    gateway_workers.spawn(run_gateway_observer(std::move(gateway), subscribe(lifecycle), std::move(events)));

    // Logs each failed worker of a set and goes on waiting, so one failure does not bring down the
    // gateway. The closure holds the logger by reference and has to outlive the coroutines made
    // from it, which it does as a local here.
    const auto join_failures = [&log](TaskSet& set, const char* line) -> asio::awaitable<void> {
        for (;;) {
            const auto ended = co_await set.join_next();
            if (!ended) {
                // Nothing joins the set later: this branch is left out for good.
                Notify never;
                co_await never.notified();
            }
            if (!ended->ok()) {
                // The format text is a parameter and not a compile-time constant, so fmt needs it
                // marked as runtime.
                log.warn(fmt::runtime(line), ended->error);
            }
        }
    };
    // The first branch to finish cancels the others. The two join branches loop without end, so it
    // is broadcast_loop returning that ends the wait.
    co_await (broadcast_loop(run.messenger) ||
              join_failures(messenger_workers, "discovery worker failed: {}") ||
              join_failures(gateway_workers, "peer gateway worker failed: {}"));
}

} // namespace qm::link
