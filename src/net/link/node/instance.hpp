// A Link instance: the controller's construction (identity, records, measurement socket, messenger,
// lifecycles and tasks), and the instance the network thread starts, enables, disables and drops, each
// step running on the instance's own Link IO thread.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "net/link/discovery/gateway.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/blocking_pool.hpp"
#include "net/link/platform/guarded.hpp"
#include "net/link/platform/io_context.hpp"
#include "net/link/platform/notify.hpp"
#include "net/link/platform/task_set.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace qm::link {

inline constexpr std::string_view kInstanceLogTarget = "link::node::instance";
// The tempo a started instance begins with.
inline constexpr double kStartTempo = 120.0;
// Disable's pause after its BYEBYE and resets.
inline constexpr std::chrono::milliseconds kDisablePause{50};

// What an instance reads of the world. The clock is read on the Link IO thread and on the network thread,
// so it must be thread-safe (the program's steady clock, or a test's clock with an offset of its own).
// Made by constructors, not an aggregate: GCC 12 destroys a braced aggregate temporary twice when it stands
// in a co_await expression (`co_await start_link_io(LinkWorld{clock})`): the clock and the interface source
// would be released once too often and freed while the instance's tasks still use them.
struct LinkWorld
{
    LinkWorld() = default;
    explicit LinkWorld(std::shared_ptr<io::Clock> world_clock,
                       std::shared_ptr<const io::InterfaceSource> world_interfaces =
                           std::make_shared<io::SystemInterfaces>())
        : clock(std::move(world_clock)), interfaces(std::move(world_interfaces))
    {
    }

    std::shared_ptr<io::Clock> clock = std::make_shared<io::SteadyClock>();
    std::shared_ptr<const io::InterfaceSource> interfaces = std::make_shared<io::SystemInterfaces>();
};

// The three groups of background tasks, switched on and off in this order by enable and disable.
struct LinkLifecycles
{
    // The measurement service (the ping responder reaches it through the gateway).
    std::shared_ptr<TaskLifecycle> measurement = std::make_shared<TaskLifecycle>();
    // The peers task, the receive workers, the gateway's observer and pruning.
    std::shared_ptr<TaskLifecycle> gateway = std::make_shared<TaskLifecycle>();
    // The sessions task, join_session and handle_peer_state_changes.
    std::shared_ptr<TaskLifecycle> controller = std::make_shared<TaskLifecycle>();
};

// What the gateway task starts with; the first enable takes it.
struct GatewayStart
{
    GatewayTimeouts timeouts;
    GatewayRun run;
    io::QueueReceiver<MessengerEvent> events;
};

// A built controller. Its sockets, lifecycles and tasks belong to the runtime it was built on: it is used
// and released there; only `records` and `link_enabled` (each behind its own lock) are read elsewhere.
struct LinkController
{
    explicit LinkController(const boost::asio::any_io_executor& executor) : tasks(executor) {}

    ControllerRecords records;
    // Gates the ALIVE sends and the handling of ALIVE and RESPONSE; true only between enable and disable.
    std::shared_ptr<Guarded<bool>> link_enabled = std::make_shared<Guarded<bool>>(false);
    LinkLifecycles lifecycles;
    std::shared_ptr<PeerTimeouts> peer_timeouts = std::make_shared<PeerTimeouts>();
    std::shared_ptr<Notify> stop_notifier = std::make_shared<Notify>();      // woken by disable
    std::shared_ptr<Notify> measurement_cancel = std::make_shared<Notify>(); // raised at teardown
    // The discovery sockets enable drains: the shared one and the interface map's.
    IngressSocket discovery_socket;
    SharedInterfaceSocketMap interface_sockets;
    std::optional<GatewayStart> gateway;
    // The peers task, the measurement service, the controller's three tasks and, once enabled, the
    // gateway task; released first, which cancels them.
    TaskSet tasks;
};

// Builds a controller at `tempo` (kept within 20..999 bpm) with a new node id whose host time counts from
// `clock_origin`: its records, the measurement socket on 0.0.0.0 with a port the system picks, the
// messenger, the peers task, the measurement service and the controller's tasks. The three lifecycles are
// stopped and Link is disabled. Fails with the socket's or the messenger's error before any task started.
// Runs on the Link runtime; `pool` is that runtime's and outlives the controller.
boost::asio::awaitable<Result<std::shared_ptr<LinkController>>>
build_link_controller(LinkWorld world, BlockingPool& pool, io::Clock::time_point clock_origin, double tempo);

// Enable's steps on the controller's runtime: the three lifecycles stopped, the session peer count
// cleared, a session of this node's own founded, the measurement and controller lifecycles started, the
// gateway task started (on the first enable), then the gateway lifecycle started, the discovery sockets
// drained and Link enabled before it runs. Each lifecycle's generation rises by one.
boost::asio::awaitable<void> enable_controller(std::shared_ptr<LinkController> controller);

// Disable's steps on the controller's runtime: Link disabled first, the three lifecycles stopped, one
// BYEBYE with this node's id (none when the node record is busy at that moment), the stop notifier woken,
// the peer count and the peer list cleared, then a pause of 50 ms. Always completes.
boost::asio::awaitable<void> disable_controller(std::shared_ptr<LinkController> controller);

// Empties the shared discovery socket and every registered interface socket, then enables Link.
void open_discovery(LinkController& controller);

// One Link instance: its IO thread and the controller running there. Dropping it releases the
// controller on its IO thread, then stops and joins that thread.
// Thread-safe: no; the network thread owns it (records() is thread-safe).
class LinkInstance
{
  public:
    LinkInstance(IoContext io, std::shared_ptr<LinkController> controller);
    LinkInstance(const LinkInstance&) = delete;
    LinkInstance& operator=(const LinkInstance&) = delete;
    ~LinkInstance();

    ControllerRecords& records() { return controller_->records; }
    const ControllerRecords& records() const { return controller_->records; }
    const std::shared_ptr<LinkController>& controller() const { return controller_; }
    const RuntimeHandle& runtime() const { return io_->runtime_handle(); }

  private:
    std::optional<IoContext> io_;
    std::shared_ptr<LinkController> controller_;
};

// Starts a Link IO thread (blocking the calling thread until it has reported) and builds the controller
// there at `tempo`, awaited without blocking. Fails with the IO thread's error, with the construction's,
// or with "Link IO startup failed: {}" when the construction task ended abnormally; the IO thread is
// stopped then. Runs on the caller's runtime (the network thread's).
boost::asio::awaitable<Result<std::unique_ptr<LinkInstance>>> create_link_instance(LinkWorld world,
                                                                                   double tempo);

// Runs enable_controller on the instance's IO thread and waits for it; enabled exactly once.
boost::asio::awaitable<void> enable_link(LinkInstance& instance);

// Runs disable_controller on the instance's IO thread and waits for it; the caller drops the instance
// afterwards.
boost::asio::awaitable<void> disable_link(LinkInstance& instance);

// An instance at 120 bpm, enabled.
boost::asio::awaitable<Result<std::unique_ptr<LinkInstance>>> start_link_io(LinkWorld world);

} // namespace qm::link
