// The Link controller's construction and the instance's start, enable, disable and teardown.
#include "net/link/node/instance.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/peers.hpp"
#include "net/link/node/controller.hpp"
#include "net/link/node/measurement.hpp"
#include "net/link/node/session_timing.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::link {

namespace {

// Builds a Link controller on a runtime of its own and takes it through start, enable, disable and
// teardown. The public coroutines run on the caller's executor and pass their work to
// run_on_link_io, which awaits one result over a one-slot queue. Construction connects the
// background tasks by such queues and leaves the gateway's start data in the controller for the
// first enable to take. Enable and disable first stop the measurement, gateway and controller
// lifecycles in that order; enable then restarts them with the gateway last, so that its events
// find the other two running.
spdlog::logger& instance_log()
{
    static const auto logger = log::target_logger(kInstanceLogTarget);
    return *logger;
}

// The identity and timing every record starts from.
void fill_records(ControllerRecords& records, const NodeId& node_id, TimeSpan host_now, double tempo)
{
    // The session takes this node's own id, so a new node starts as the founder of a session with
    // no one else in it.
    const SessionId session{node_id};
    // Slope 1 and offset -host_now put ghost time 0 at this moment: with host_now = 3000 µs, host
    // time 5000 becomes ghost time 2000.
    const GhostXForm xform{1.0, -host_now};
    Timeline session_timeline;
    session_timeline.tempo = Tempo{tempo};
    // Clamped before the copy below, so the session and client timelines start at the same tempo:
    // 1200 bpm becomes 999 in both.
    session_timeline = clamp_tempo(session_timeline);
    Timeline client_timeline = session_timeline;
    // The client timeline is in host time, so its origin is host_now, the instant the transform
    // above takes to ghost 0.
    client_timeline.time_origin = host_now;

    // The stores from here on repeat one identity, timeline and transform in several records, each
    // under its own lock. They have to agree, because the tasks, the ping responder and the
    // announced state each read a different one.
    records.client_state->set(
        ClientState{client_timeline, session, ClientStartStopState{false, host_now, host_now}});
    records.session_state->set(SessionState{session_timeline, xform, StartStopState{}});
    records.sessions->current.set(Session{session, session_timeline, SessionMeasurement{xform, host_now}});
    records.gateway.responder_session_id->set(session);
    records.gateway.responder_ghost_xform->set(xform);
    PeerState self;
    self.timeline = session_timeline;
    self.node_id = node_id;
    self.session_id = session;
    records.gateway.self_peer_state->set(self);
}

// The measurement socket: 0.0.0.0 and a port the system picks, no address reuse (the port is 0); its
// local address becomes the records' measurement endpoint.
Result<io::SharedUdpSocket> open_measurement_socket(const asio::any_io_executor& executor,
                                                    ControllerRecords& records)
{
    auto socket = open_bound_udp_socket(executor, udp::endpoint(asio::ip::address_v4::any(), 0));
    if (!socket) {
        return make_error(socket.error());
    }
    boost::system::error_code ec;
    // The socket was bound to port 0, so the port really assigned can only be read back from the
    // socket.
    const udp::endpoint local = socket->local_endpoint(ec);
    if (ec) {
        return make_error(ec.message());
    }
    records.measurement_endpoint = EndpointV4{asio::ip::address_v4::any(), local.port()};
    // Shared ownership, because the measurement service and the gateway both hold this one socket.
    return std::make_shared<udp::socket>(std::move(*socket));
}

// The gateway task holds its lifecycle for as long as it runs.
asio::awaitable<void> run_gateway_task(std::shared_ptr<TaskLifecycle> lifecycle, GatewayStart start)
{
    co_await run_peer_gateway(std::move(start.timeouts), std::move(start.run), *lifecycle,
                              std::move(start.events));
}

// Sends the task's value as the single message of `done`. A void task has no value to wrap, hence
// the two branches. If the task throws, nothing is sent here and the exception goes on to the
// completion handler in run_on_link_io.
template <typename T> asio::awaitable<void> deliver(asio::awaitable<T> task, io::QueueSender<Result<T>> done)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        (void)done.try_send(Result<void>{});
    } else {
        (void)done.try_send(Result<T>(co_await std::move(task)));
    }
}

// Runs `task` on the Link runtime and waits on the calling coroutine's executor for its end: its result,
// or the text of an abnormal end (an exception, or the task dropped with its runtime).
template <typename T>
asio::awaitable<Result<T>> run_on_link_io(RuntimeHandle runtime, asio::awaitable<T> task)
{
    // The queue belongs to the caller's executor, so the wait resumes there while the task runs on
    // the Link runtime. One slot is enough: either deliver or the completion handler sends, not
    // both.
    auto [done_tx, done_rx] = io::make_queue<Result<T>>(co_await asio::this_coro::executor, 1);
    {
        // A second sender for the completion handler, copied before done_tx is moved away. The
        // inner block drops this local copy at its end; if it lived on, the receive below could
        // not notice that the task had vanished.
        auto failed_tx = done_tx;
        const bool spawned = runtime.spawn(
            deliver(std::move(task), std::move(done_tx)), [failed_tx](std::exception_ptr error) mutable {
                // Null after a normal end, when deliver has already sent the result.
                if (error) {
                    (void)failed_tx.try_send(make_error(exception_text(error)));
                }
            });
        if (!spawned) {
            co_return make_error("the Link IO runtime has gone");
        }
    }
    auto ended = co_await done_rx.receive();
    // Empty when every sender went away without sending, as when the runtime drops the task before
    // it finishes.
    if (!ended) {
        co_return make_error("task was cancelled");
    }
    co_return std::move(*ended);
}

// A coroutine starts only when awaited, so the pool is looked up on the Link runtime, from a
// handle this frame keeps until construction ends.
asio::awaitable<Result<std::shared_ptr<LinkController>>>
build_on_runtime(RuntimeHandle runtime, LinkWorld world, io::Clock::time_point clock_origin, double tempo)
{
    co_return co_await build_link_controller(std::move(world), runtime.blocking_pool(), clock_origin, tempo);
}

} // namespace

// Everything that can fail, the measurement socket and the messenger, comes before the first
// spawn, so an error return drops a controller with no task running. The tasks are then spawned so
// that each queue's two ends go to the parts it connects.
asio::awaitable<Result<std::shared_ptr<LinkController>>>
build_link_controller(LinkWorld world, BlockingPool& pool, io::Clock::time_point clock_origin, double tempo)
{
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto controller = std::make_shared<LinkController>(executor);
    ControllerRecords& records = controller->records;
    // The clock and its origin must be set before fill_records, whose host_now argument is
    // computed from both.
    records.clock = world.clock;
    records.clock_origin = clock_origin;
    fill_records(records, random_node_id(), host_time_now(records), tempo);

    // Has to precede the tasks that take `records` by value: the shared records stay common to all
    // copies, but the measurement endpoint is a plain member that each copy freezes.
    auto opened = open_measurement_socket(executor, records);
    if (!opened) {
        co_return make_error(opened.error());
    }
    const io::SharedUdpSocket measurement = *opened;

    auto [peer_tx, peer_rx] = io::make_queue<PeerEvent>(executor, 1);
    const io::Clock::time_point construction_began = world.clock->now();
    LinkLifecycles& lifecycles = controller->lifecycles;
    co_await start_lifecycle(*lifecycles.gateway);
    co_await start_lifecycle(*lifecycles.measurement);

    auto [messenger_tx, messenger_rx] = io::make_queue<MessengerEvent>(executor, 1);
    auto messenger =
        create_messenger(executor,
                         MessengerLinks{records.gateway.self_peer_state, controller->link_enabled,
                                        records.gateway.state_changed, std::move(messenger_tx), world.clock,
                                        construction_began},
                         *world.interfaces);
    if (!messenger) {
        co_return make_error(messenger.error());
    }
    // Kept here because the messenger moves into the gateway's start data below, while each enable
    // needs these sockets to drain them.
    controller->discovery_socket = messenger->discovery_socket;
    controller->interface_sockets = messenger->interfaces;

    // Carries batches from the peers task to handle_peer_state_changes.
    auto [change_tx, change_rx] = io::make_queue<PeerStateChanges>(executor, 1);
    controller->tasks.spawn(
        run_peers_task(Peers{records.gateway.peers, records.gateway.self_peer_state, std::move(change_tx)},
                       subscribe(*lifecycles.gateway), std::move(peer_rx)));

    // The same routes object goes to the measurement service and to the gateway, which also share
    // the measurement socket.
    auto pong_routes = std::make_shared<PongRoutes>();
    auto [request_tx, request_rx] = io::make_queue<MeasurePeerEvent>(executor, 1);
    auto [result_tx, result_rx] = io::make_queue<MeasurePeerEvent>(executor, 1);
    MeasurementService service{.clock = world.clock,
                               .clock_origin = clock_origin,
                               .socket = measurement,
                               .cancel = controller->measurement_cancel,
                               .results = std::move(result_tx),
                               .pong_routes = pong_routes,
                               .measurements = make_measurements(),
                               .parameters = {}};
    controller->tasks.spawn(run_measurement_service(std::move(service), subscribe(*lifecycles.measurement),
                                                    std::move(request_rx)));

    // Ends the construction-time run of the two lifecycles started above. The gateway's is handed
    // to clear_peer_timeouts along with the timeouts; the controller's was not started, so the
    // tasks spawned next subscribe to it while it is stopped.
    co_await stop_lifecycle(*lifecycles.measurement);
    co_await clear_peer_timeouts(*lifecycles.gateway, *controller->peer_timeouts);

    auto [join_tx, join_rx] = io::make_queue<Session>(executor, 1);
    // request_tx is copied here and moved into handle_peer_state_changes below: both tasks ask for
    // measurements, so the request queue stays open until both have released their sender.
    controller->tasks.spawn(run_sessions_task(records, subscribe(*lifecycles.controller),
                                              std::move(result_rx), std::move(join_tx), request_tx));
    controller->tasks.spawn(join_session(records, subscribe(*lifecycles.controller), std::move(join_rx)));
    controller->tasks.spawn(handle_peer_state_changes(records, subscribe(*lifecycles.controller),
                                                      std::move(change_rx), std::move(request_tx)));

    PingResponder responder{records.gateway.responder_session_id, records.gateway.responder_ghost_xform,
                            std::make_shared<std::atomic<bool>>(false), clock_origin};
    // Stored, not spawned. It holds the sending end of the peer queue and the receiving end of the
    // messenger queue, so both stay open until the first enable. The pool is kept as a raw pointer
    // and must outlive the gateway.
    controller->gateway.emplace(GatewayStart{
        GatewayTimeouts{controller->peer_timeouts, std::move(peer_tx), world.clock, clock_origin},
        GatewayRun{std::move(*messenger), world.interfaces, &pool, measurement, pong_routes,
                   std::move(responder)},
        std::move(messenger_rx)});
    co_return controller;
}

// Discards the datagrams that queued up while Link was disabled before raising the flag; in the
// opposite order, old messages could be handled as new ones. It doesn't suspend, so no other
// coroutine of the IO thread runs between the drains and the flag.
void open_discovery(LinkController& controller)
{
    if (controller.discovery_socket) {
        drain_discovery_socket(*controller.discovery_socket);
    }
    if (controller.interface_sockets) {
        for (const IngressLease& lease : snapshot_ingress_leases(*controller.interface_sockets)) {
            drain_discovery_socket(*lease.socket);
        }
    }
    controller.link_enabled->set(true);
}

// Stops all three lifecycles even if they are already stopped, so the first and later enables go
// through the same steps. The shared pointer taken by value keeps the controller alive across the
// waits.
asio::awaitable<void> enable_controller(std::shared_ptr<LinkController> controller)
{
    LinkLifecycles& lifecycles = controller->lifecycles;
    co_await stop_lifecycle(*lifecycles.measurement);
    co_await clear_peer_timeouts(*lifecycles.gateway, *controller->peer_timeouts);
    co_await stop_lifecycle(*lifecycles.controller);
    // The count and the session are replaced while the controller lifecycle is stopped, so its
    // tasks start again on the new session.
    controller->records.session_peer_count->set(0);
    init_temporary_session(controller->records);
    co_await start_lifecycle(*lifecycles.measurement);
    co_await start_lifecycle(*lifecycles.controller);
    // The exchange leaves the optional empty, so later enables skip this block. A plain move would
    // leave it engaged with moved-from contents, and the gateway would be spawned again.
    if (auto gateway = std::exchange(controller->gateway, std::nullopt)) {
        controller->tasks.spawn(run_gateway_task(lifecycles.gateway, std::move(*gateway)));
        // A spawned task starts in a later turn: this one lets the gateway subscribe its workers, so that
        // the start below waits for them too.
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
    }
    // open_discovery is passed as a step of the start itself, so the sockets are drained and the
    // flag is true before the gateway's tasks run. Capturing by reference is fine because this
    // frame outlives the awaited call.
    co_await start_lifecycle(*lifecycles.gateway, [&controller] { open_discovery(*controller); });
}

asio::awaitable<void> disable_controller(std::shared_ptr<LinkController> controller)
{
    auto& log = instance_log();
    LinkLifecycles& lifecycles = controller->lifecycles;
    ControllerRecords& records = controller->records;
    // Lowered before anything else because it gates the ALIVE sends: an ALIVE after the BYEBYE
    // would announce the node again.
    controller->link_enabled->set(false);
    co_await stop_lifecycle(*lifecycles.measurement);
    co_await clear_peer_timeouts(*lifecycles.gateway, *controller->peer_timeouts);
    co_await stop_lifecycle(*lifecycles.controller);

    // A single try: if the record is locked at this moment, the farewell is skipped and disable
    // goes on.
    if (const auto self = records.gateway.self_peer_state->try_get()) {
        log.info("Disabling Link instance, sending bye-bye message for node {}",
                 fmt_node_id_hex(self->node_id));
        send_byebye(self->node_id);
    } else {
        log.info("Could not read node id, skipping bye-bye message");
    }
    controller->stop_notifier->notify_waiters();
    log.info("Notified background tasks of disable");
    // Also a single try. A missed reset doesn't last into the next session, since enable sets the
    // count to 0 with a waiting store.
    if (records.session_peer_count->try_set(0)) {
        log.info("Reset session peer count to 0");
    }
    reset_peers(*records.gateway.peers);
    log.info("Reset discovery peers");
    // Suspends without blocking the IO thread, so the tasks just notified get their turns before
    // disable returns. It sleeps on the records' clock, so a supplied clock controls the pause.
    co_await records.clock->sleep_for(kDisablePause);
    log.info("Completed Link disable process");
}

LinkInstance::LinkInstance(IoContext io, std::shared_ptr<LinkController> controller)
    : io_(std::move(io)), controller_(std::move(controller))
{
}

LinkInstance::~LinkInstance()
{
    // Both notifiers are copied out because controller_ is empty once the post below has taken it,
    // and the last wake still needs them.
    const auto cancel = controller_->measurement_cancel;
    const auto stop = controller_->stop_notifier;
    const auto wake = [&] {
        cancel->notify_waiters();
        stop->notify_waiters();
    };
    wake();
    // The controller's sockets and tasks go on their own runtime, before it ends (in the worst case with
    // it, when the runtime ends before this call has run).
    (void)io_->runtime_handle().post([controller = std::move(controller_)]() mutable { controller.reset(); });
    // Must follow the post, so that the controller's release is already queued on its own thread.
    // The second wake below covers waits begun after the first.
    shutdown_link_io(*io_);
    io_.reset();
    wake();
}

asio::awaitable<Result<std::unique_ptr<LinkInstance>>> create_link_instance(LinkWorld world, double tempo)
{
    // Read before the IO thread starts, so its start-up counts as host time: if that takes 3 ms,
    // fill_records sees a host_now of about 3000 µs.
    const io::Clock::time_point clock_origin = world.clock->now();
    auto context = create_io_context();
    if (!context) {
        co_return make_error(context.error());
    }
    const RuntimeHandle runtime = context->runtime_handle();
    auto built =
        co_await run_on_link_io(runtime, build_on_runtime(runtime, std::move(world), clock_origin, tempo));
    // Two results are nested. The outer one fails when the construction task ended abnormally and
    // gets the prefix; the inner one holds the construction's own error, passed on unchanged.
    // Either return destroys `context`.
    if (!built) {
        co_return make_error(fmt::format("Link IO startup failed: {}", built.error()));
    }
    if (!*built) {
        co_return make_error(built->error());
    }
    co_return std::make_unique<LinkInstance>(std::move(*context), std::move(**built));
}

// Passes the controller as a shared pointer, so the task owns a share while it runs. An abnormal
// end is logged and not returned.
asio::awaitable<void> enable_link(LinkInstance& instance)
{
    const auto done = co_await run_on_link_io(instance.runtime(), enable_controller(instance.controller()));
    if (!done) {
        instance_log().error("Failed to enable Link: {}", done.error());
    }
}

asio::awaitable<void> disable_link(LinkInstance& instance)
{
    const auto done = co_await run_on_link_io(instance.runtime(), disable_controller(instance.controller()));
    if (!done) {
        instance_log().error("Failed to disable Link: {}", done.error());
    }
}

// Only a construction error reaches the caller, because enable_link returns nothing; the instance
// is handed over once the enable attempt has ended.
asio::awaitable<Result<std::unique_ptr<LinkInstance>>> start_link_io(LinkWorld world)
{
    auto created = co_await create_link_instance(std::move(world), kStartTempo);
    if (!created) {
        co_return make_error(created.error());
    }
    co_await enable_link(**created);
    co_return std::move(*created);
}

} // namespace qm::link
