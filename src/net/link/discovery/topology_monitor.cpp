// The discovery topology monitor: scans, reconciliation, removal and addition of interfaces.
#include "net/link/discovery/topology_monitor.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/receive.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

// The static keeps the logger for the rest of the run, so the reference can be held across
// suspensions, as scan_step and the monitor loop do.
spdlog::logger& topology_log()
{
    static const auto logger = log::target_logger(kTopologyLogTarget);
    return *logger;
}

using Scan = Result<std::vector<Ipv4Interface>>;

// A topology wait that never completes without a reader.
asio::awaitable<Result<void>> topology_change(TopologyReader* reader, std::uint64_t seen)
{
    if (reader == nullptr) {
        // This Notify lives in the coroutine's own frame and nothing else can reach it, so the
        // wait ends only by cancellation, when another wait of the monitor's loop finishes first.
        Notify nobody;
        co_await nobody.notified();
        co_return Result<void>{};
    }
    co_return co_await wait_for_topology_change(*reader, seen);
}

// Looks at the entries and their alternates, because one interface index can carry several
// addresses and each address has its own map entry. The caller holds the map's mutex;
// remove_interface calls it with the lease already taken out, so a hit means another lease still
// uses the index.
bool holds_index(const InterfaceSocketMap& map, std::uint32_t index)
{
    for (const auto& [key, entry] : map.entries) {
        if (entry.interface.index == index) {
            return true;
        }
        for (const IngressLease& alternate : entry.alternates) {
            if (alternate.interface.index == index) {
                return true;
            }
        }
    }
    return false;
}

// The monitor's state, in its task's frame. (Made by a constructor: GCC 12 mishandles aggregates with
// reference members initialised in a coroutine frame.)
struct Monitor
{
    Monitor(Messenger& m, LifecycleWatch& l, BlockingPool& p, std::shared_ptr<const io::InterfaceSource> i,
            TaskSet& w)
        : messenger(m), lifecycle(l), pool(p), interfaces(std::move(i)), workers(w)
    {
    }
    // The references point at locals of run_discovery_topology_monitor and at the caller's pool,
    // so a Monitor must not outlive that coroutine.
    Messenger& messenger;
    LifecycleWatch& lifecycle;
    BlockingPool& pool;
    std::shared_ptr<const io::InterfaceSource> interfaces;
    TaskSet& workers;
    // The generation the topology wait compares against. A scan step that leaves it behind the
    // reader's generation makes the next wait complete at once.
    std::uint64_t last_seen = 0;
};

void reconcile(Monitor& monitor, const std::vector<Ipv4Interface>& scanned, std::uint64_t current)
{
    const Messenger& messenger = monitor.messenger;
    // A copy taken before anything changes, so the removals below do not affect which interfaces
    // count as carried.
    const std::vector<IngressLease> registered = snapshot_ingress_leases(*messenger.interfaces);
    std::vector<Ipv4Interface> removed;
    for (const IngressLease& lease : registered) {
        // A lease of another generation goes even when its interface is still there. With a lease
        // at generation 3 and current 4, the interface lands in both lists and comes back with a
        // lease at 4 and a new worker.
        if (lease.generation != current ||
            std::find(scanned.begin(), scanned.end(), lease.interface) == scanned.end()) {
            removed.push_back(lease.interface);
        }
    }
    std::vector<Ipv4Interface> added;
    for (const Ipv4Interface& interface : scanned) {
        const bool carried =
            std::any_of(registered.begin(), registered.end(),
                        [&](const IngressLease& lease) { return lease.interface == interface; });
        if (!carried || std::find(removed.begin(), removed.end(), interface) != removed.end()) {
            added.push_back(interface);
        }
    }
    // Removals run first because an interface can be in both lists: its old lease must be out of
    // the map before the same address is registered again.
    for (const Ipv4Interface& interface : removed) {
        remove_interface(messenger, interface);
    }
    bool started = false;
    for (const Ipv4Interface& interface : added) {
        auto lease = add_interface(messenger, interface, current);
        if (!lease) {
            // A failure skips this interface only. The next scan tries it again as long as no
            // lease in the map carries it.
            continue;
        }
        // Subscribed before the spawn, so that a start under way waits for the new worker too.
        monitor.workers.spawn(run_discovery_receive_worker(lease->socket, OwnLease::of(*lease),
                                                           subscribe(monitor.lifecycle), messenger));
        started = true;
    }
    // One step per reconciliation however many interfaces changed: two removed and one added count
    // as 1. A scan that changes nothing leaves the count alone.
    if (!removed.empty() || started) {
        messenger.interface_change_count->fetch_add(1);
    }
}

// The scan on the blocking pool. It keeps the source and its result's place alive, since a monitor dropped
// while it runs lets it run to its end; the result comes back through that place, not as the call's
// value (a pool call's value must have a default value).
struct ScanCall
{
    std::shared_ptr<const io::InterfaceSource> interfaces;
    std::shared_ptr<std::optional<Scan>> result;
    void operator()() const { *result = scan_ipv4_interfaces(*interfaces); }
};

bool is_cancellation(const boost::system::system_error& e)
{
    return e.code() == asio::error::operation_aborted;
}

asio::awaitable<void> scan_step(Monitor& monitor)
{
    spdlog::logger& log = topology_log();
    TopologyReader* reader = monitor.messenger.topology.get();
    std::uint64_t before = 0;
    if (reader != nullptr) {
        // Pending events are taken in before the generation is read, so that `before` stands for
        // the state just ahead of the scan.
        if (auto drained = drain_topology_events(*reader); !drained) {
            log.warn("discovery topology stream unavailable: {}", drained.error());
            co_return;
        }
        before = reader->generation();
    }
    const auto scanned = std::make_shared<std::optional<Scan>>();
    std::string task_failure;
    try {
        // A named call: GCC 12 destroys a temporary of a co_await expression twice.
        const ScanCall call{monitor.interfaces, scanned};
        co_await monitor.pool.run(call);
    } catch (const boost::system::system_error& e) {
        // Cancellation has to leave the coroutine as an exception; treated as a failed scan, it
        // would let the monitor loop go on.
        if (is_cancellation(e)) {
            throw;
        }
        task_failure = e.what();
    } catch (const std::exception& e) {
        task_failure = e.what();
    } catch (...) {
        task_failure = "unknown error";
    }
    if (!task_failure.empty()) {
        log.warn("discovery interface scan task failed: {}", task_failure);
        // The generation counts as seen although the scan failed, so the topology wait does not
        // fire again at once. The retry comes with the next tick or the next change.
        monitor.last_seen = before;
        co_return;
    }
    const std::optional<Scan> scan = std::move(*scanned);
    // The outer optional is empty when the call ended without storing a result, the inner Result
    // holds an error when the scan itself failed. An exception with an empty text passes the check
    // above and ends here as "no result".
    if (!scan || !*scan) {
        log.warn("discovery interface scan failed: {}", scan ? scan->error() : std::string("no result"));
        monitor.last_seen = before;
        co_return;
    }
    std::uint64_t current = before;
    if (reader != nullptr) {
        // Events that arrived during the scan are counted now. Only an unchanged generation shows
        // that the scanned list belongs to one topology; with 4 before and 5 after, the list is
        // thrown away and last_seen stays as it was.
        if (auto drained = drain_topology_events(*reader); !drained) {
            log.warn("topology changed or failed during interface scan: {}", drained.error());
            co_return;
        }
        // Moved during the scan: the topology wait fires at once and the next scan follows.
        if (reader->generation() != before) {
            co_return;
        }
        current = reader->generation();
    }
    reconcile(monitor, **scan, current);
    monitor.last_seen = before;
}

} // namespace

void remove_interface(const Messenger& messenger, const Ipv4Interface& interface)
{
    spdlog::logger& log = topology_log();
    InterfaceSocketMap& map = *messenger.interfaces;
    std::lock_guard lock(map.mutex);
    // The map is keyed by address, so the node found may belong to a different interface with the
    // same address. It is out of the map from here on, and the branches that keep it must insert
    // it again.
    auto node = map.entries.extract(interface.addr.to_uint());
    if (node.empty()) {
        return;
    }
    IngressLease& entry = node.mapped();
    std::optional<IngressLease> removed;
    if (entry.interface == interface) {
        // The alternates are detached before the entry is moved out, so the removed lease carries
        // none of them. The last one becomes the entry and takes over the rest: with alternates A
        // and B, B is promoted and keeps A.
        std::vector<IngressLease> alternates = std::move(entry.alternates);
        entry.alternates.clear();
        removed = std::move(entry);
        if (!alternates.empty()) {
            IngressLease promoted = std::move(alternates.back());
            alternates.pop_back();
            promoted.alternates = std::move(alternates);
            map.entries.emplace(interface.addr.to_uint(), std::move(promoted));
        }
    } else {
        auto& alternates = entry.alternates;
        const auto found = std::find_if(alternates.begin(), alternates.end(), [&](const IngressLease& lease) {
            return lease.interface == interface;
        });
        if (found == alternates.end()) {
            // The address is held by other interfaces only, so the extracted node goes back
            // unchanged.
            map.entries.insert(std::move(node));
            return;
        }
        removed = std::move(*found);
        alternates.erase(found);
        map.entries.insert(std::move(node));
    }
    // Invalidated after it has left the map; this is also what ends the receive worker that holds
    // the lease's OwnLease.
    removed->invalidate();
    // Membership is per interface index, not per address. Leaving while another address of the
    // same index is registered would cut off that lease's multicast too.
    if (!holds_index(map, interface.index)) {
        if (auto left = leave_discovery_group(*messenger.discovery_socket, interface.index); !left) {
            log.warn("failed to leave discovery membership on {}: {}", interface.addr.to_string(),
                     left.error());
        }
    }
    drain_discovery_socket(*messenger.discovery_socket);
    log.info("left Ableton Link multicast group on interface {}", interface.addr.to_string());
}

std::optional<IngressLease> add_interface(const Messenger& messenger, const Ipv4Interface& interface,
                                          std::uint64_t generation)
{
    spdlog::logger& log = topology_log();
    auto lease = register_interface(*messenger.discovery_socket, *messenger.interfaces, interface,
                                    messenger.topology, generation);
    if (!lease) {
        log.warn("failed to set up interface {}: {}", debug_string(interface), lease.error());
        return std::nullopt;
    }
    log.info("joined Ableton Link multicast group on interface {}", interface.addr.to_string());
    return std::move(*lease);
}

asio::awaitable<void> run_discovery_topology_monitor(Messenger messenger, LifecycleWatch lifecycle,
                                                     BlockingPool& pool,
                                                     std::shared_ptr<const io::InterfaceSource> interfaces)
{
    spdlog::logger& log = topology_log();
    // Dropped with the monitor: its destruction aborts every worker still running.
    TaskSet workers(co_await asio::this_coro::executor);
    // Declared after `workers`, to which it keeps a reference, and so destroyed before it.
    Monitor monitor(messenger, lifecycle, pool, std::move(interfaces), workers);
    // Starts from the generation the existing leases were registered at, so a topology that has
    // moved since then is noticed. Without leases it stays 0.
    if (const auto leases = snapshot_ingress_leases(*messenger.interfaces); !leases.empty()) {
        monitor.last_seen = leases.front().generation;
    }
    // The first tick at once; a tick missed is delivered at the next wait, one after another.
    auto next_tick = messenger.clock->now();
    for (;;) {
        std::optional<Result<void>> topology;
        bool tick = false;
        if (workers.empty()) {
            auto woken = co_await (messenger.clock->sleep_until(next_tick) ||
                                   topology_change(messenger.topology.get(), monitor.last_seen));
            tick = woken.index() == 0;
            if (woken.index() == 1) {
                topology = std::move(std::get<1>(woken));
            }
        } else {
            // The first wait to finish cancels the others, and nothing is lost by it: the tick is
            // an absolute time and the topology wait compares with last_seen, so both can be
            // started afresh each turn.
            auto woken = co_await (messenger.clock->sleep_until(next_tick) ||
                                   topology_change(messenger.topology.get(), monitor.last_seen) ||
                                   workers.join_next());
            tick = woken.index() == 0;
            if (woken.index() == 1) {
                topology = std::move(std::get<1>(woken));
            }
            if (woken.index() == 2) {
                // A worker that ended normally, as after its lease was invalidated, is collected
                // without a log line.
                if (const auto& end = std::get<2>(woken); end && !end->ok()) {
                    log.warn("interface receive worker failed: {}", end->error);
                }
                continue; // its lease stays registered; no worker replaces it
            }
        }
        if (tick) {
            // Counted from the previous deadline, not from now. If a scan started at 0 s lasts 12
            // s, the ticks for 5 s and 10 s follow at once and the next is due at 15 s. Scans
            // woken by the topology do not shift the ticks.
            next_tick += kInterfaceScanPeriod;
        } else if (topology && !*topology) {
            log.warn("discovery topology monitor failed: {}", topology->error());
            // Keeps a reader that fails on every wait from spinning the loop; the scan still
            // follows.
            co_await messenger.clock->sleep_for(kReceiveRetryPause);
        }
        co_await scan_step(monitor);
    }
}

} // namespace qm::link
