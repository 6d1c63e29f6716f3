// The feed listener: one UDP socket on the feed port, the join announcements, sender filtering and
// the dispatch of each datagram into a BrvEvent or a transfer chunk.
#pragma once

#include "feed/events/brv_event.hpp"
#include "feed/intake/transfer.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "io/stop.hpp"
#include "net/brv/listen_plan.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qm::brv {

// Hands one event to the BRV processing thread's queue; false when the receiver is gone (the
// event is then dropped). Called on the network thread.
using BrvEventSend = std::function<bool(feed::BrvEvent)>;

struct BrvListenerSettings
{
    std::string listen_ip;           // the `ip` setting; empty means all interfaces
    std::uint16_t port = 3650;       // the `port` setting
    std::uint8_t multicast_mode = 0; // 0 Off, 1 Listen, 2 Broadcast
};

// What the world gives the listener. Everything referenced must outlive the run.
struct BrvListenerServices
{
    BrvEventSend send_event;
    const io::InterfaceSource* interfaces = nullptr; // null: the system's interfaces
    io::Clock* clock = nullptr;                      // null: the steady clock
    // Decoding and storing completed transfers run here, never on the network thread.
    boost::asio::any_io_executor worker;
    // The configuration directory; cache files go to its "cache" folder. None: nothing is stored.
    std::optional<std::filesystem::path> config_dir;
    feed::TransferLimits transfer_limits{};
    // Senders whose waveform, cue and beat-grid chunks are taken; chunks of others are dropped, so
    // no stranger can write the cache. Empty: none.
    std::function<bool(std::uint32_t source_id)> known_source;
    // Called once the socket is bound, before the first receive.
    std::function<void()> on_bound;
};

// Runs one listener run on the awaiting coroutine's executor (the network thread) until the stop
// token fires or its source is dropped (success), or until setting up or receiving fails (the
// error's text; the caller logs "BRV Listener error: {}"). The run's join sender ends with it.
boost::asio::awaitable<qm::Result<void>> run_brv_listener(BrvListenerSettings settings,
                                                          BrvListenerServices services, io::StopToken stop);

// An IPv4 UDP socket (close-on-exec) with address reuse, bound to `address`: the Listen-mode
// socket, so several receivers on this host can share the group's port.
qm::Result<boost::asio::ip::udp::socket> create_brv_socket(const boost::asio::any_io_executor& executor,
                                                           const boost::asio::ip::udp::endpoint& address);

// Announces this program with the join datagram at once and every 5 seconds until cancelled. A
// failed set-up is logged and the sender then idles until cancelled, leaving the listener alone.
boost::asio::awaitable<void> run_join_sender(JoinPlan plan, io::Clock& clock);

// The sender's IPv4 address as a u32, first octet most significant.
std::uint32_t source_id_from(const boost::asio::ip::address_v4& sender);

// A list of numbers as the deck event log shows it: "[1.0, 2.5]".
std::string format_values(const std::vector<double>& values);

} // namespace qm::brv
