// The measurement service: one peer measured at a time, its pings, pongs and timer, the result task with
// the fit, and the registrations that tie a measurement to its pong route.
#include "net/link/node/measurement.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/platform/guarded.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::link {

namespace {

spdlog::logger& measurement_log()
{
    static const auto logger = log::target_logger(kMeasurementLogTarget);
    return *logger;
}

udp::endpoint to_udp(const EndpointV4& endpoint)
{
    return {endpoint.address, endpoint.port};
}

using Samples = Guarded<std::vector<SamplePair>>;

} // namespace

struct Measurements
{
    // A running measurement of one peer. Dropping it cancels its tasks (the finishing task and the pong
    // receiver); it keeps the done signal open while it lives.
    struct Measurement
    {
        Measurement(asio::any_io_executor executor, io::QueueSender<io::Unit> done)
            : tasks(std::move(executor)), done_tx(std::move(done))
        {
        }
        TaskSet tasks;
        io::QueueSender<io::Unit> done_tx;
        std::uint64_t token = 0; // the registration's that stored it
        bool cancelled = false;
        bool timed_out = false; // the timer declared the failure: the peer did not answer in time
    };

    Guarded<std::map<NodeId, std::unique_ptr<Measurement>>> stored;
    std::atomic<std::uint64_t> next_token{1};
};

std::shared_ptr<Measurements> make_measurements()
{
    return std::make_shared<Measurements>();
}

namespace {

using Measurement = Measurements::Measurement;

// What one measurement holds in the shared maps; releasing it removes only what is still its own.
class MeasurementRegistration
{
  public:
    MeasurementRegistration(udp::endpoint endpoint, io::QueueSender<PongItem> pong_tx, std::uint64_t token,
                            std::shared_ptr<PongRoutes> routes, std::shared_ptr<Measurements> measurements,
                            NodeId node_id)
        : endpoint_(endpoint), pong_tx_(std::move(pong_tx)), token_(token), routes_(std::move(routes)),
          measurements_(std::move(measurements)), node_id_(node_id)
    {
    }
    MeasurementRegistration(const MeasurementRegistration&) = delete;
    MeasurementRegistration& operator=(const MeasurementRegistration&) = delete;
    ~MeasurementRegistration() { unregister_measurement(); }

    std::uint64_t token() const { return token_; }

  private:
    // The measurements first, then the routes, both held while it checks and removes. What it removes
    // goes after the locks: a dropped measurement cancels its tasks.
    void unregister_measurement()
    {
        std::unique_ptr<Measurement> removed;
        std::optional<io::QueueSender<PongItem>> removed_route;
        measurements_->stored.with([&](auto& stored) {
            if (const auto it = stored.find(node_id_); it != stored.end() && it->second->token == token_) {
                removed = std::move(it->second);
                stored.erase(it);
            }
            routes_->with([&](auto& routes) {
                if (const auto it = routes.find(endpoint_);
                    it != routes.end() && it->second.same_queue(pong_tx_)) {
                    removed_route.emplace(std::move(it->second));
                    routes.erase(it);
                }
            });
        });
    }

    udp::endpoint endpoint_;
    io::QueueSender<PongItem> pong_tx_;
    std::uint64_t token_;
    std::shared_ptr<PongRoutes> routes_;
    std::shared_ptr<Measurements> measurements_;
    NodeId node_id_;
};

// What the pings of one measurement need.
struct PingContext
{
    std::shared_ptr<io::Clock> clock;
    io::Clock::time_point clock_origin;
    io::SharedUdpSocket socket;
    PingSender sender;
    EndpointV4 endpoint;

    TimeSpan host_now() const { return host_time_at(clock_origin, clock->now()); }

    asio::awaitable<Result<std::size_t>> ping(std::vector<PayloadEntry> entries) const
    {
        if (!socket) {
            co_return make_error("no socket");
        }
        co_return co_await sender(socket, std::move(entries), endpoint);
    }
};

// A ping's payload. (A braced list awaited in a coroutine's argument does not compile with GCC 12.)
template <typename... Entries> std::vector<PayloadEntry> ping_entries(Entries... entries)
{
    std::vector<PayloadEntry> list;
    (list.emplace_back(entries), ...);
    return list;
}

// The times and session a pong carries, the last entry of each kind winning; zero when absent.
struct PongTimes
{
    TimeSpan host;
    TimeSpan ghost;
    TimeSpan prev_ghost;
    std::optional<SessionId> session;
};

PongTimes pong_times(const std::vector<PayloadEntry>& entries)
{
    PongTimes times;
    for (const auto& entry : entries) {
        if (const auto* h = std::get_if<HostTime>(&entry)) {
            times.host = h->time;
        } else if (const auto* g = std::get_if<GhostTime>(&entry)) {
            times.ghost = g->time;
        } else if (const auto* p = std::get_if<PrevGhostTime>(&entry)) {
            times.prev_ghost = p->time;
        } else if (const auto* s = std::get_if<SessionMembership>(&entry)) {
            times.session = s->session_id;
        }
    }
    return times;
}

double us_double(TimeSpan span)
{
    return static_cast<double>(span.us());
}

// The pairs a pong gives when it arrives at host time `arrival`: the peer's ghost time against the middle
// of the exchange it answers, and, when the answered ping carried the previous pong's ghost time, the
// middle of both ghost times against the host time at which the previous pong arrived. A pair whose sums
// leave the wire's 64-bit range is left out.
std::vector<SamplePair> pong_samples(const PongTimes& pong, TimeSpan arrival)
{
    std::vector<SamplePair> pairs;
    const TimeSpan zero;
    if (pong.ghost == zero || pong.host == zero) {
        return pairs;
    }
    const TimeSpan round_trip = pong.host + arrival;
    if (round_trip.fits_us64() && pong.ghost.fits_us64()) {
        const double middle = us_double(round_trip) * 0.5;
        pairs.push_back({middle, us_double(pong.ghost) - middle});
    }
    const TimeSpan both_ghosts = pong.ghost + pong.prev_ghost;
    if (pong.prev_ghost != zero && both_ghosts.fits_us64() && pong.host.fits_us64()) {
        pairs.push_back({us_double(pong.host), us_double(both_ghosts) * 0.5 - us_double(pong.host)});
    }
    return pairs;
}

// Answers each pong of the measured session with the next ping at once and takes its pairs, until
// enough are in; then gives the done signal and ends.
asio::awaitable<void> receive_pongs(PingContext context, io::QueueReceiver<PongItem> pongs,
                                    std::shared_ptr<Samples> samples, io::QueueSender<io::Unit> done,
                                    SessionId session_id, std::size_t pairs_needed)
{
    auto& log = measurement_log();
    const std::string endpoint = endpoint_text(context.endpoint);
    bool first = true;
    for (;;) {
        auto item = co_await pongs.receive();
        if (!item) {
            co_return;
        }
        const auto& datagram = item->datagram;
        const auto& from = item->from;
        const auto message = parse_measurement_message(datagram);
        if (!message) {
            log.debug("failed to parse pong message header from {}: {}", address_text(from), message.error());
            continue;
        }
        if (message->message_type != kPong) {
            continue;
        }
        if (first) {
            log.info("received pong message from {}", address_text(from));
            first = false;
        }
        std::vector<PayloadEntry> entries;
        if (const auto decoded = decode_payload_entries(message->payload, entries); !decoded) {
            log.debug("malformed pong payload from {}: {}", address_text(from), decoded.error());
            continue;
        }
        const PongTimes pong = pong_times(entries);
        if (!pong.session) {
            continue;
        }
        if (*pong.session != session_id) {
            // The measured peer answers for another session now: it has left the one measured, and its
            // pongs will never count. The measurement fails at once, as its time-out would 5 s later.
            log.info("measuring {} failed: it answers for session {} now", endpoint,
                     fmt_node_id_hex(*pong.session));
            samples->with([](auto& list) { list.clear(); });
            if (const auto sent = co_await done.send(io::Unit{}); !sent) {
                log.debug("measurement timer closed during cancellation: {}", sent.error());
            }
            co_return;
        }
        const TimeSpan arrival = host_time_at(context.clock_origin, item->received);
        if (const auto sent =
                co_await context.ping(ping_entries(HostTime{arrival}, PrevGhostTime{pong.ghost}));
            !sent) {
            log.debug("failed to send ping to {}: {}", endpoint, sent.error());
        }
        const std::vector<SamplePair> pairs = pong_samples(pong, arrival);
        const std::size_t count = samples->with([&](auto& list) {
            list.insert(list.end(), pairs.begin(), pairs.end());
            return list.size();
        });
        if (count >= pairs_needed) {
            if (const auto sent = co_await done.send(io::Unit{}); !sent) {
                log.debug("measurement timer closed during cancellation: {}", sent.error());
            }
            co_return;
        }
    }
}

// On the done signal: ends the timer and delivers a copy of the samples.
asio::awaitable<void> finish_measurement(io::QueueReceiver<io::Unit> done,
                                         std::shared_ptr<PermitNotify> finished,
                                         std::shared_ptr<Samples> samples,
                                         io::QueueSender<std::vector<SamplePair>> delivery,
                                         EndpointV4 endpoint)
{
    if (!co_await done.receive()) {
        co_return;
    }
    finished->notify_one();
    measurement_log().debug("measuring {} done", endpoint_text(endpoint));
    if (const auto sent = co_await delivery.send(samples->get()); !sent) {
        measurement_log().debug("measurement result receiver closed during cancellation: {}", sent.error());
    }
}

// The timer pings and the overall time-out: a tick `first_timer` after the start and after each pause;
// at the tick after the last timer ping the measurement has failed and an empty list is delivered (true:
// the peer did not answer in time). A ping that cannot be sent counts as sent, so a peer out of reach
// still ends in that failure.
asio::awaitable<bool> run_ping_timer(const PingContext& context, const MeasurementParameters& parameters,
                                     std::shared_ptr<Samples> samples, std::shared_ptr<PermitNotify> finished,
                                     io::QueueSender<std::vector<SamplePair>> delivery)
{
    auto& log = measurement_log();
    const std::string endpoint = endpoint_text(context.endpoint);
    for (std::uint64_t measurements_start = 0;; ++measurements_start) {
        const auto first =
            co_await (finished->notified() || context.clock->sleep_for(parameters.first_timer));
        if (first.index() == 0) {
            co_return false;
        }
        log.info("measurements_start {}", measurements_start);
        if (measurements_start >= parameters.timer_pings) {
            samples->with([](auto& list) { list.clear(); });
            log.info("measuring {} failed", endpoint);
            if (const auto sent = co_await delivery.send(samples->get()); !sent) {
                log.debug("measurement result receiver closed during cancellation: {}", sent.error());
            }
            co_return true;
        }
        const TimeSpan now = context.host_now();
        if (!context.socket) {
            log.debug("no socket to ping {} with", endpoint);
        } else if (const auto sent = co_await context.ping(ping_entries(HostTime{now})); !sent) {
            log.debug("Failed to send ping to {}: {}", endpoint, sent.error());
        }
        co_await context.clock->sleep_for(parameters.timer_period);
    }
}

// Starts the finishing task and the pong receiver, sends the initial ping and runs the timer; the cancel
// signal, when it comes first, cancels the tasks and marks the measurement cancelled.
asio::awaitable<std::unique_ptr<Measurement>>
run_measurement(const MeasurementService& service, EndpointV4 endpoint, SessionId session_id,
                io::QueueSender<std::vector<SamplePair>> delivery, io::QueueReceiver<PongItem> pongs)
{
    auto& log = measurement_log();
    const auto executor = co_await asio::this_coro::executor;
    log.info("initiating measurement using socket {} for measurement_endpoint Some({})",
             service.socket ? local_address_debug(*service.socket) : std::string("Err(no socket)"),
             endpoint_text(endpoint));
    auto samples = std::make_shared<Samples>();
    auto [done_tx, done_rx] = io::make_queue<io::Unit>(executor, 1);
    auto finished = std::make_shared<PermitNotify>();
    auto measurement = std::make_unique<Measurement>(executor, done_tx);
    const PingContext context{service.clock, service.clock_origin, service.socket, service.ping_sender,
                              endpoint};

    const TimeSpan initial = context.host_now();
    measurement->tasks.spawn(finish_measurement(std::move(done_rx), finished, samples, delivery, endpoint));
    if (!service.socket) {
        log.debug("measurement has no socket or endpoint to listen with");
    } else {
        log.info("listening for pong messages from {}", endpoint_text(endpoint));
        measurement->tasks.spawn(receive_pongs(context, std::move(pongs), samples, std::move(done_tx),
                                               session_id, service.parameters.pairs_needed));
    }
    log.info("sending initial host time ping {}", debug_string(HostTime{initial}));
    if (const auto sent = co_await context.ping(ping_entries(HostTime{initial})); !sent) {
        log.debug("failed to send initial ping to {}: {}", endpoint_text(endpoint), sent.error());
    }

    auto timer = run_ping_timer(context, service.parameters, samples, finished, std::move(delivery));
    if (!service.cancel) {
        measurement->timed_out = co_await std::move(timer);
        co_return measurement;
    }
    const auto first = co_await (service.cancel->notified() || std::move(timer));
    if (first.index() == 0) {
        measurement->tasks.abort_all();
        measurement->cancelled = true;
    } else {
        measurement->timed_out = std::get<1>(first);
    }
    co_return measurement;
}

asio::awaitable<void> send_result(io::QueueSender<MeasurePeerEvent>& results,
                                  measure_peer_event::MeasurementResult result)
{
    if (const auto sent = co_await results.send(MeasurePeerEvent{result}); !sent) {
        measurement_log().debug("measurement result consumer closed: {}", sent.error());
    }
}

asio::awaitable<void> forward_measurement_result(io::QueueReceiver<std::vector<SamplePair>> delivery,
                                                 SessionId session_id,
                                                 io::QueueSender<MeasurePeerEvent> results)
{
    const auto samples = co_await delivery.receive();
    if (!samples) {
        co_return; // the measurement was replaced or dropped
    }
    co_await send_result(results, {session_id, ghost_xform_from_samples(*samples)});
}

// Delivers one measurement's result while the lifecycle under which it was asked for still runs, then
// releases its registration (also when it is dropped).
asio::awaitable<void> deliver_measurement_result(std::unique_ptr<MeasurementRegistration> registration,
                                                 io::QueueReceiver<std::vector<SamplePair>> delivery,
                                                 SessionId session_id,
                                                 io::QueueSender<MeasurePeerEvent> results,
                                                 LifecycleWatch watch, std::uint64_t generation)
{
    (void)co_await gated_run(std::move(watch), generation,
                             forward_measurement_result(std::move(delivery), session_id, std::move(results)));
    registration.reset();
}

// How one measurement ended, as the back-off sees it.
enum class Outcome
{
    none,      // dropped, cancelled, or nothing to measure
    answered,  // finished, or failed by the peer's own answer
    timed_out, // the timer's failure: no answer in time
};

struct MeasurementQueue;
void start_ready(const std::shared_ptr<MeasurementQueue>& queue);

asio::awaitable<void> measure_peer(const MeasurementService& service, measure_peer_event::MeasurePeer request,
                                   LifecycleWatch watch, std::uint64_t generation,
                                   std::shared_ptr<MeasurementQueue> queue, Outcome& outcome);

// The peer of a measurement as the back-off and the one-at-a-time rule know it.
struct PeerKey
{
    NodeId node_id;
    std::optional<EndpointV4> endpoint;

    friend bool operator==(const PeerKey&, const PeerKey&) = default;
    friend bool operator<(const PeerKey& a, const PeerKey& b)
    {
        const auto endpoint_order = [](const std::optional<EndpointV4>& e) {
            return e ? std::tuple(1, e->address.to_uint(), e->port) : std::tuple(0, 0U, std::uint16_t{0});
        };
        if (a.node_id != b.node_id) {
            return a.node_id < b.node_id;
        }
        return endpoint_order(a.endpoint) < endpoint_order(b.endpoint);
    }
};

PeerKey key_of(const measure_peer_event::MeasurePeer& request)
{
    return {request.peer.node_id, request.peer.measurement_endpoint};
}

// A peer that did not answer: how many measurements in a row, and when it may be measured again.
struct Backoff
{
    std::uint32_t timeouts = 0;
    io::Clock::time_point until;
};

// What the service keeps between requests, on its runtime alone: the measurements under way (side by
// side, but never two of one node or one endpoint, whose pongs would mix), the requests waiting for a
// place or for their peer's back-off (at most `waiting_limit`, one per session, the newer replacing the
// older), and the back-off of the peers that did not answer. Discovery never waits on it: a request is
// taken at once, measured when its turn comes.
struct MeasurementQueue
{
    struct Waiting
    {
        measure_peer_event::MeasurePeer request;
        std::uint64_t generation = 0;
    };

    MeasurementQueue(MeasurementService s, LifecycleWatch w) : service(std::move(s)), watch(std::move(w)) {}

    MeasurementService service;
    LifecycleWatch watch;
    std::deque<Waiting> waiting;
    std::vector<PeerKey> running;
    std::map<PeerKey, Backoff> backoffs;
    std::optional<io::Clock::time_point> wake_at; // the earliest back-off a timer waits for
    // The service task's sets; none once it has ended, when nothing more is started.
    TaskSet* measuring = nullptr;
    TaskSet* deliveries = nullptr;

    bool busy(const PeerKey& key) const
    {
        return std::any_of(running.begin(), running.end(), [&](const PeerKey& other) {
            return other.node_id == key.node_id || (key.endpoint && other.endpoint == key.endpoint);
        });
    }

    std::optional<io::Clock::time_point> backed_off_until(const PeerKey& key, io::Clock::time_point now) const
    {
        const auto it = backoffs.find(key);
        if (it == backoffs.end() || it->second.until <= now) {
            return std::nullopt;
        }
        return it->second.until;
    }

    void note(const PeerKey& key, Outcome outcome)
    {
        if (outcome == Outcome::answered) {
            backoffs.erase(key);
            return;
        }
        if (outcome != Outcome::timed_out) {
            return;
        }
        const MeasurementParameters& parameters = service.parameters;
        if (!backoffs.contains(key) && backoffs.size() >= parameters.backoff_limit && !backoffs.empty()) {
            // The peer whose back-off ends first makes room.
            backoffs.erase(
                std::min_element(backoffs.begin(), backoffs.end(), [](const auto& a, const auto& b) {
                    return a.second.until < b.second.until;
                }));
        }
        Backoff& backoff = backoffs[key];
        backoff.timeouts = std::min<std::uint32_t>(backoff.timeouts + 1, 16);
        auto pause = parameters.backoff_first;
        for (std::uint32_t i = 1; i < backoff.timeouts && pause < parameters.backoff_longest; ++i) {
            pause *= 2;
        }
        backoff.until = service.clock->now() + std::min(pause, parameters.backoff_longest);
    }
};

// The failure result of a request that finds no room, while its lifecycle still runs.
asio::awaitable<void> refuse(io::QueueSender<MeasurePeerEvent> results, SessionId session_id,
                             LifecycleWatch watch, std::uint64_t generation)
{
    (void)co_await gated_run(std::move(watch), generation, send_result(results, {session_id, GhostXForm{}}));
}

// One measurement in its place; the next waiting request may start once it has ended.
asio::awaitable<void> measure_in_turn(std::shared_ptr<MeasurementQueue> queue,
                                      MeasurementQueue::Waiting waiting)
{
    const PeerKey key = key_of(waiting.request);
    Outcome outcome = Outcome::none;
    const auto leave = [&] {
        const auto it = std::find(queue->running.begin(), queue->running.end(), key);
        if (it != queue->running.end()) {
            queue->running.erase(it);
        }
    };
    try {
        co_await gated_run(queue->watch, waiting.generation,
                           measure_peer(queue->service, std::move(waiting.request), queue->watch,
                                        waiting.generation, queue, outcome));
    } catch (...) {
        leave();
        throw;
    }
    leave();
    queue->note(key, outcome);
    start_ready(queue);
}

// Wakes the queue when the earliest back-off it waits for has ended.
asio::awaitable<void> wake_queue_at(std::shared_ptr<MeasurementQueue> queue, io::Clock::time_point at)
{
    co_await queue->service.clock->sleep_until(at);
    if (queue->wake_at == at) {
        queue->wake_at.reset();
    }
    start_ready(queue);
}

// Starts the waiting requests that may start now, oldest first: a free place, no measurement of the same
// node or endpoint under way, no back-off of its peer. Requests of a lifecycle that has stopped or
// restarted are forgotten. A back-off still to end gets a timer.
void start_ready(const std::shared_ptr<MeasurementQueue>& queue)
{
    if (queue->measuring == nullptr) {
        return;
    }
    queue->measuring->discard_ended();
    queue->deliveries->discard_ended();
    const LifecycleState state = queue->watch.state.borrow();
    const std::uint64_t generation = queue->watch.shared->generation.load();
    std::erase_if(queue->waiting, [&](const MeasurementQueue::Waiting& waiting) {
        return state.kind != LifecycleState::Kind::running || waiting.generation != generation;
    });
    const io::Clock::time_point now = queue->service.clock->now();
    std::optional<io::Clock::time_point> earliest;
    for (auto it = queue->waiting.begin(); it != queue->waiting.end();) {
        const PeerKey key = key_of(it->request);
        if (const auto until = queue->backed_off_until(key, now)) {
            earliest = earliest ? std::min(*earliest, *until) : *until;
            ++it;
            continue;
        }
        if (queue->running.size() >= queue->service.parameters.side_by_side || queue->busy(key)) {
            ++it;
            continue;
        }
        MeasurementQueue::Waiting next = std::move(*it);
        it = queue->waiting.erase(it);
        queue->running.push_back(key);
        queue->measuring->spawn(measure_in_turn(queue, std::move(next)));
    }
    if (earliest && (!queue->wake_at || *earliest < *queue->wake_at)) {
        queue->wake_at = earliest;
        queue->measuring->spawn(wake_queue_at(queue, *earliest));
    }
}

// Takes a request in: it replaces a waiting one of the same session, else waits at the end of the line,
// or, when the line is full, is refused with the failure result.
void take_request(const std::shared_ptr<MeasurementQueue>& queue, measure_peer_event::MeasurePeer request,
                  std::uint64_t generation)
{
    auto& log = measurement_log();
    const auto same_session = std::find_if(queue->waiting.begin(), queue->waiting.end(),
                                           [&](const MeasurementQueue::Waiting& waiting) {
                                               return waiting.request.session_id == request.session_id;
                                           });
    if (same_session != queue->waiting.end()) {
        log.debug("measurement request for session {} replaces the one waiting",
                  fmt_node_id_hex(request.session_id));
        *same_session = {std::move(request), generation};
    } else if (queue->waiting.size() >= queue->service.parameters.waiting_limit) {
        log.debug("measurement of session {} refused: {} requests wait already",
                  fmt_node_id_hex(request.session_id), queue->waiting.size());
        queue->deliveries->spawn(
            refuse(queue->service.results, request.session_id, queue->watch, generation));
        return;
    } else {
        const PeerKey key = key_of(request);
        if (const auto until = queue->backed_off_until(key, queue->service.clock->now())) {
            log.debug(
                "measurement of peer {} waits {} ms: it did not answer its last {} measurements",
                fmt_node_id_hex(key.node_id),
                std::chrono::duration_cast<std::chrono::milliseconds>(*until - queue->service.clock->now())
                    .count(),
                queue->backoffs.at(key).timeouts);
        }
        queue->waiting.push_back({std::move(request), generation});
    }
    start_ready(queue);
}

asio::awaitable<void> measure_peer(const MeasurementService& service, measure_peer_event::MeasurePeer request,
                                   LifecycleWatch watch, std::uint64_t generation,
                                   std::shared_ptr<MeasurementQueue> queue, Outcome& outcome)
{
    auto& log = measurement_log();
    const PeerState& peer = request.peer;
    if (!peer.measurement_endpoint) {
        log.info("peer {} has no measurement endpoint; can't measure session {}",
                 fmt_node_id_hex(peer.node_id), fmt_node_id_hex(request.session_id));
        auto results = service.results;
        co_await send_result(results, {request.session_id, GhostXForm{}});
        co_return;
    }
    const EndpointV4 endpoint = *peer.measurement_endpoint;
    log.info("measuring peer {} at {} for session {}", fmt_node_id_hex(peer.node_id), endpoint_text(endpoint),
             fmt_node_id_hex(request.session_id));
    const auto executor = co_await asio::this_coro::executor;
    auto [delivery_tx, delivery_rx] = io::make_queue<std::vector<SamplePair>>(executor, 1);
    auto [pong_tx, pong_rx] = io::make_queue<PongItem>(executor, service.parameters.pong_queue);
    service.pong_routes->with([&](auto& routes) { routes.insert_or_assign(to_udp(endpoint), pong_tx); });
    auto registration = std::make_unique<MeasurementRegistration>(
        to_udp(endpoint), pong_tx, service.measurements->next_token.fetch_add(1), service.pong_routes,
        service.measurements, peer.node_id);

    auto measurement = co_await run_measurement(service, endpoint, request.session_id, std::move(delivery_tx),
                                                std::move(pong_rx));
    if (measurement->cancelled || queue->deliveries == nullptr) {
        co_return; // the measurement, then the registration, go with this frame
    }
    outcome = measurement->timed_out ? Outcome::timed_out : Outcome::answered;
    measurement->token = registration->token();
    std::unique_ptr<Measurement> replaced;
    service.measurements->stored.with([&](auto& stored) {
        auto& slot = stored[peer.node_id];
        replaced = std::exchange(slot, std::move(measurement));
    });
    replaced.reset();
    queue->deliveries->spawn(deliver_measurement_result(std::move(registration), std::move(delivery_rx),
                                                        request.session_id, service.results, std::move(watch),
                                                        generation));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) * 0.5;
}

} // namespace

GhostXForm ghost_xform_from_samples(std::span<const SamplePair> samples)
{
    if (samples.empty()) {
        return {};
    }
    // The samples of one measurement span about a millisecond, too little to fit a slope to ghost times
    // rounded to whole microseconds: the clocks are taken to run at one rate and the median offset to be
    // the intercept.
    std::vector<double> offsets;
    offsets.reserve(samples.size());
    for (const SamplePair& pair : samples) {
        offsets.push_back(pair.offset);
    }
    const double intercept =
        offsets.size() == 2 ? std::max(offsets[0], offsets[1]) : median(std::move(offsets));
    return {1.0, TimeSpan::from_us(to64(nearest(intercept)))};
}

asio::awaitable<void> run_measurement_service(MeasurementService service, Subscription subscription,
                                              io::QueueReceiver<MeasurePeerEvent> requests)
{
    const auto executor = co_await asio::this_coro::executor;
    TaskSet deliveries(executor);
    TaskSet measuring(executor);
    auto queue = std::make_shared<MeasurementQueue>(std::move(service), subscription.watch());
    queue->measuring = &measuring;
    queue->deliveries = &deliveries;
    // Gone before the sets: a measurement that ends while they cancel starts nothing.
    struct Detach
    {
        MeasurementQueue& queue;
        ~Detach()
        {
            queue.measuring = nullptr;
            queue.deliveries = nullptr;
        }
    } detach{*queue};
    for (;;) {
        auto taken = co_await gated_receive(subscription, requests);
        if (!taken) {
            co_return;
        }
        auto* request = std::get_if<measure_peer_event::MeasurePeer>(&taken->message);
        if (request == nullptr) {
            continue; // a result has no business here
        }
        // Taken at once, measured in its turn: the hold goes now, each measurement keeps its own.
        const std::uint64_t generation = taken->generation;
        taken->hold.release();
        take_request(queue, std::move(*request), generation);
    }
}

} // namespace qm::link
