// The two tasks that keep the sharing paths up: the room path through the room's host name, reconnecting
// with back-off, and one alternate path to another node of the node list, skipping nodes that failed.
#pragma once

#include "sharing/sharing_path.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::sharing {

inline constexpr std::uint16_t kServicePort = 443;
inline constexpr std::chrono::seconds kFirstReconnectDelay{1};
inline constexpr std::chrono::seconds kReconnectDelayCap{30};
inline constexpr std::chrono::seconds kLongLivedPath{5};
inline constexpr std::chrono::seconds kSkipTime{30};
inline constexpr std::chrono::seconds kAlternatePause{1};
inline constexpr std::chrono::seconds kIdleRecheck{30};

// Resolves a host name and port to its addresses, or the resolver's error text.
using PathResolver =
    std::function<boost::asio::awaitable<Result<std::vector<boost::asio::ip::udp::endpoint>>>(
        std::string host, std::uint16_t port)>;
// Connects to a node with a TLS server name; none after a logged failure. Cancellable.
using PathConnector = std::function<boost::asio::awaitable<std::shared_ptr<PathLink>>(
    boost::asio::ip::udp::endpoint address, std::string server_name)>;

// How the path tasks reach the service, and the clocks they run on.
struct PathSeams
{
    PathClocks clocks;
    PathResolver resolve;
    PathConnector connect;
};

// Asio's resolver: the lookup runs on Asio's own resolver thread, never on the awaiting thread.
PathResolver system_path_resolver();
// `connect_skerrowlane_path` under `context`, as a path link.
PathConnector quic_path_connector(QuicCallContext context);

// Waits `duration` or for the stop signal; true when the time passed first.
boost::asio::awaitable<bool> sleep_or_stop(io::Clock& clock, io::Clock::duration duration,
                                           io::StopToken& stop);

// The room path: resolve "host:443", connect to its first IPv4 address, run the path, and after every
// attempt not ended by the stop wait 1, 2, 4 ... 30 s (back to 1 s after a path up for 5 s or more).
boost::asio::awaitable<void> run_skerrowlane_room_path(std::string room_host, PathList& paths,
                                                       ConnectionSender connections, NodeList& node_writer,
                                                       io::StopToken stop, PathSeams seams);

// Nodes not to try before their time, by id.
using SkippedNodes = std::map<std::string, io::Clock::time_point>;

struct AlternateCandidate
{
    const feed::SklaneNode* node = nullptr;
    boost::asio::ip::udp::endpoint address;
};

// The nodes an alternate path may use, in list order: not `self`, not the room node's id, not skipped
// until after `now`, with an `ipv4` of at most 15 bytes that is four decimal numbers 0 to 255.
std::vector<AlternateCandidate> alternate_candidates(const std::vector<feed::SklaneNode>& nodes,
                                                     const feed::SklaneNode* room_node,
                                                     const SkippedNodes& skipped, io::Clock::time_point now);

// The pick among them: the last good node if it is one, else the first in another zone than the room
// node's (when it has one), else the first. None without candidates.
std::optional<AlternateCandidate> choose_alternate(const std::vector<feed::SklaneNode>& nodes,
                                                   const SkippedNodes& skipped,
                                                   const std::optional<std::string>& last_good_node,
                                                   io::Clock::time_point now);

// The alternate path: pick, connect with the room host as server name, run, then pause 1 s (a node that
// failed or ran under 5 s is skipped for 30 s); idle until the node list changes, a skip ends or 30 s.
boost::asio::awaitable<void> run_skerrowlane_alternate(std::string room_host, PathList& paths,
                                                       ConnectionSender connections, NodeListReader nodes,
                                                       io::StopToken stop, PathSeams seams);

} // namespace qm::sharing
