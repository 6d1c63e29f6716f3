// The measurement socket's receiving side: answers other nodes' pings with this node's session id and
// ghost time, from the same socket, and routes pongs to the measurement that waits for them.
#pragma once

#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/udp_socket.hpp"
#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/node/timeline.hpp"
#include "net/link/platform/guarded.hpp"
#include "net/link/platform/task_set.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::link {

inline constexpr std::string_view kPingResponderLogTarget = "link::node::pingresponder";

// A ping's payload beyond this is not answered.
inline constexpr std::size_t kMaxPingPayloadSize = 40;
// What a measurement's pong queue holds (set by the measurement).
inline constexpr std::size_t kPongQueueCapacity = 20;
// The pause after a failed receive.
inline constexpr std::chrono::milliseconds kMeasurementRetryPause{50};

// A whole pong datagram, header included, with its sender and the instant the responder received it: the
// measurement counts the pong's arrival from then, not from when its own task gets to it.
struct PongItem
{
    Bytes datagram;
    boost::asio::ip::udp::endpoint from;
    io::Clock::time_point received{};
};
// Measurements add and remove their routes; the responder looks them up and removes a closed one.
using PongRoutes = Guarded<std::map<boost::asio::ip::udp::endpoint, io::QueueSender<PongItem>>>;

// The answering part. The controller writes the two cells whenever its node state changes; a ping reads
// each once. Thread-safe: yes (shared cells and flag).
struct PingResponder
{
    std::shared_ptr<Guarded<SessionId>> session_id;
    std::shared_ptr<Guarded<GhostXForm>> ghost_xform;
    std::shared_ptr<std::atomic<bool>> first_ping = std::make_shared<std::atomic<bool>>(false);
    io::Clock::time_point clock_origin; // the Link clock origin
};

// The instant minus the clock origin in whole microseconds; 0 when the instant is earlier.
TimeSpan host_time_at(io::Clock::time_point origin, io::Clock::time_point instant);

// An address as log lines print it: a.b.c.d:port.
std::string address_text(const boost::asio::ip::udp::endpoint& endpoint);
// The socket's local address in its debug form: Ok(a.b.c.d:port), or Err(the error) when it cannot be read.
std::string local_address_debug(const boost::asio::ip::udp::socket& socket);

// Receives on `socket` one datagram at a time (512 bytes at most) and answers pings (when there is a
// responder) or routes pongs, each handled to its end before the next receive. A failed receive is warned
// about and retried after 50 ms; the loop ends when the socket is closed. Runs on the socket's executor.
boost::asio::awaitable<void> run_ping_responder(io::SharedUdpSocket socket,
                                                std::shared_ptr<PongRoutes> routes,
                                                std::optional<PingResponder> responder, io::Clock& clock);

// Logs where it listens and spawns run_ping_responder into `tasks`.
void start_ping_responder(TaskSet& tasks, io::SharedUdpSocket socket, std::shared_ptr<PongRoutes> routes,
                          std::optional<PingResponder> responder, io::Clock& clock);

} // namespace qm::link
