// One connected sharing path: its number, its entry in the path list, its clock probe, the datagrams the
// node sends on it (clock replies; the node list on the room path) and its end with "bye".
#pragma once

#include "feed/codec/viewer_records.hpp"
#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/stop.hpp"
#include "net/manager/latest_value.hpp"
#include "sharing/path_clock.hpp"
#include "sharing/path_link.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sharing {

// One path that is up: the sender sends on its connection and stamps with its clock.
struct PathEntry
{
    std::shared_ptr<PathLink> connection;
    std::shared_ptr<PathClock> clock;
    std::uint64_t path_number = 0;
};

// The paths that are up, in the order they came up. Plain data on the network thread.
using PathList = std::vector<PathEntry>;

// Every path hands its connection on to the sender through this queue (unbounded, many writers).
using ConnectionSender = io::QueueSender<std::shared_ptr<PathLink>>;
using ConnectionReceiver = io::QueueReceiver<std::shared_ptr<PathLink>>;

// The service's nodes as the room path last heard them; nothing before the first list.
using NodeListValue = std::optional<std::vector<feed::SklaneNode>>;
using NodeList = net::LatestValue<NodeListValue>;
using NodeListReader = NodeList::Reader;

// An alternate path's node, and the node list it watches for the room path moving onto that node.
struct AlternateNode
{
    NodeListReader nodes;
    std::string node_id;
};

// What a path attempt came to.
struct PathOutcome
{
    enum class Kind
    {
        ended,          // the connection was up and has ended; `duration` says for how long
        stopped,        // the stop signal fired
        connect_failed, // no connection was made
        moving,         // an alternate path found the room path on its node
    };
    Kind kind = Kind::connect_failed;
    std::chrono::nanoseconds duration{0};

    static PathOutcome ended(std::chrono::nanoseconds up) { return {Kind::ended, up}; }
    static PathOutcome stopped() { return {Kind::stopped, {}}; }
    static PathOutcome connect_failed() { return {Kind::connect_failed, {}}; }
    static PathOutcome moving() { return {Kind::moving, {}}; }
};

// The clocks a path runs on: timers and durations, and the client clock its probes carry.
struct PathClocks
{
    io::Clock& clock;
    const ClientClock& client_clock;
};

// The process-wide path numbers: the current value, then one more. Never reset. Thread-safe: yes.
std::uint64_t take_path_number();

// What one datagram from the node came to.
enum class PathDatagram
{
    clock_reply,     // taken into the path's clock
    nodes_published, // a differing node list, published
    nodes_unchanged, // the list held already
    ignored,         // another kind, another message type, or a server message on an alternate path
    dropped,         // a server message that did not decode
};

// Handles one datagram: 9 bytes or more from 0x00 are a clock reply; 0x01 and a MessagePack envelope is
// a server message, read only where `nodes` is given (the room path). Undecodable messages are logged
// under one rate limit. Thread-safe: no.
PathDatagram dispatch_path_datagram(std::span<const std::uint8_t> datagram, PathClock& clock,
                                    std::uint64_t now_micros, NodeList* nodes, std::uint64_t path_number,
                                    std::string_view label);

// Runs one connected path until it ends: numbered, listed, handed to the sender, probed; ends with its
// entry removed, its probe stopped and its connection closed with code 0 and "bye". Never returns
// `connect_failed`.
boost::asio::awaitable<PathOutcome> run_skerrowlane_path(std::optional<AlternateNode> alternate,
                                                         std::string label, std::shared_ptr<PathLink> path,
                                                         PathList& paths, ConnectionSender connections,
                                                         NodeList* node_writer, io::StopToken stop,
                                                         PathClocks clocks);

} // namespace qm::sharing
