// The discovery topology monitor: rescans the interfaces every 5 s and whenever the topology generation
// moves, removes the registrations that are gone or stale, registers the new ones and starts a receive
// worker for each.
#pragma once

#include "io/interfaces.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/blocking_pool.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qm::link {

inline constexpr std::string_view kTopologyLogTarget = "link::discovery::topology";
inline constexpr std::chrono::seconds kInterfaceScanPeriod{5};

// Takes the interface's lease out of the map (an alternate of its address, when it is the entry's,
// becomes the entry), invalidates it, leaves the group when no lease of its index is left, drains the
// shared socket and logs INFO "left Ableton Link multicast group on interface {}". Nothing when the
// interface is not registered. Holds the map's lock throughout.
void remove_interface(const Messenger& messenger, const Ipv4Interface& interface);

// Registers the interface at `generation` (INFO "joined Ableton Link multicast group on interface {}");
// a failure is logged at WARN ("failed to set up interface {}: {}") and gives none.
std::optional<IngressLease> add_interface(const Messenger& messenger, const Ipv4Interface& interface,
                                          std::uint64_t generation);

// The monitor task: never ends by itself; dropping it aborts the receive workers it started. Each new
// lease gets a worker subscribed to `lifecycle` (the gateway lifecycle). The scans run on `pool`. Runs on
// the Link runtime, with its timings on the messenger's clock.
boost::asio::awaitable<void>
run_discovery_topology_monitor(Messenger messenger, LifecycleWatch lifecycle, BlockingPool& pool,
                               std::shared_ptr<const io::InterfaceSource> interfaces);

} // namespace qm::link
