// Measuring a session's clock through one of its peers: pings to the peer's measurement endpoint, the
// pongs turned into samples of ghost time against host time, and the ghost transform fitted to them.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/udp_socket.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/node/task_lifecycle.hpp"
#include "net/link/platform/notify.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qm::link {

inline constexpr std::string_view kMeasurementLogTarget = "link::node::measurement";

// The exchange's pacing; the defaults are the protocol's.
struct MeasurementParameters
{
    std::chrono::milliseconds first_timer{50};    // the first timer ping after the initial one
    std::chrono::milliseconds timer_period{1000}; // between later timer pings
    std::uint64_t timer_pings = 5;                // the measurement fails at the tick after these
    std::size_t pairs_needed = 21;
    std::size_t pong_queue = kPongQueueCapacity;
};

// The measurements under way, one per peer, each with the token of the registration that stored it.
struct Measurements;
std::shared_ptr<Measurements> make_measurements();

// The service's state, built once per Link instance.
struct MeasurementService
{
    std::shared_ptr<io::Clock> clock;
    io::Clock::time_point clock_origin;
    io::SharedUdpSocket socket; // the measurement socket (0.0.0.0, a port the system chose)
    std::shared_ptr<Notify> cancel; // given only at the instance's teardown
    io::QueueSender<MeasurePeerEvent> results{nullptr}; // to the sessions task
    std::shared_ptr<PongRoutes> pong_routes;            // shared with the ping responder
    std::shared_ptr<Measurements> measurements;
    MeasurementParameters parameters;
};

// Takes the MeasurePeer requests one at a time while the measurement lifecycle runs and measures each;
// the results (MeasurementResult, the zero transform for a failure) go to `service.results`. A lifecycle
// change drops the measurement in progress. Ends when the requests end. Runs on the Link runtime.
boost::asio::awaitable<void> run_measurement_service(MeasurementService service, Subscription subscription,
                                                     io::QueueReceiver<MeasurePeerEvent> requests);

} // namespace qm::link
