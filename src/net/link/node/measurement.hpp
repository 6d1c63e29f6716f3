// Measuring a session's clock through one of its peers: pings to the peer's measurement endpoint, the
// pongs turned into samples of ghost time against host time, and the ghost transform fitted to them.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/udp_socket.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/node/send_ping.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/notify.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qm::link {

inline constexpr std::string_view kMeasurementLogTarget = "link::node::measurement";

// The exchange's pacing; the defaults are the protocol's. The timer ticks `first_timer` after the
// initial ping and `first_timer` after each pause of `timer_period` that follows a timer ping (pings at
// 0.05, 1.1, 2.15, 3.2 and 4.25 s, the failure at 5.3 s).
struct MeasurementParameters
{
    std::chrono::milliseconds first_timer{50};    // the wait before each tick
    std::chrono::milliseconds timer_period{1000}; // the pause after each timer ping
    std::uint64_t timer_pings = 5;                // the measurement fails at the tick after these
    std::size_t pairs_needed = 21;
    std::size_t pong_queue = kPongQueueCapacity;
    // The service's own bounds: measurements under way side by side, requests waiting for a place (one
    // per session; a further one is refused with the failure result), and the peers it remembers as not
    // answering. Such a peer is measured again only after a pause, `backoff_first` after its first
    // time-out, doubled after each further one up to `backoff_longest`.
    std::size_t side_by_side = 8;
    std::size_t waiting_limit = 64;
    std::size_t backoff_limit = 256;
    std::chrono::milliseconds backoff_first{5000};
    std::chrono::milliseconds backoff_longest{60000};
};

// One sample of a peer's clock, in microseconds: a host time and the peer's ghost time minus it there.
struct SamplePair
{
    double host = 0.0;
    double offset = 0.0;
    friend bool operator==(const SamplePair&, const SamplePair&) = default;
};

// The transform the samples give: none, the zero transform (a failed measurement); otherwise slope 1 and
// the one offset, the larger of two, or the median of three or more (the mean of the middle two for an
// even count), rounded half away from zero to whole microseconds. Pure.
GhostXForm ghost_xform_from_samples(std::span<const SamplePair> samples);

// The measurements under way, one per peer, each with the token of the registration that stored it.
struct Measurements;
std::shared_ptr<Measurements> make_measurements();

// The service's state, built once per Link instance.
struct MeasurementService
{
    std::shared_ptr<io::Clock> clock;
    io::Clock::time_point clock_origin;
    io::SharedUdpSocket socket;     // the measurement socket (0.0.0.0, a port the system chose)
    std::shared_ptr<Notify> cancel; // given only at the instance's teardown
    io::QueueSender<MeasurePeerEvent> results{nullptr}; // to the sessions task
    std::shared_ptr<PongRoutes> pong_routes;            // shared with the ping responder
    std::shared_ptr<Measurements> measurements;
    MeasurementParameters parameters;
    PingSender ping_sender = send_ping; // every ping of the measurement goes through it
};

// Takes the MeasurePeer requests while the measurement lifecycle runs, each at once, and measures them
// side by side within the parameters' bounds (one node or endpoint at a time, a peer that did not answer
// only after its back-off); the results (MeasurementResult, the zero transform for a failure or a refused
// request) go to `service.results`. A lifecycle change drops the measurements in progress and the
// requests waiting. Ends when the requests end. Runs on the Link runtime.
boost::asio::awaitable<void> run_measurement_service(MeasurementService service, Subscription subscription,
                                                     io::QueueReceiver<MeasurePeerEvent> requests);

} // namespace qm::link
