// The TCNet master node's task: its sockets, its two ticks and the datagrams of its slaves.
#pragma once

#include "io/clock.hpp"
#include "net/tcnet/tcnet.hpp"
#include "net/tcnet/tcnet_node.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::tcnet {

// Binds `bind_address`:0. Thread-safe: yes.
Result<boost::asio::ip::udp::socket> bind_tcnet_ephemeral_socket(const boost::asio::any_io_executor& executor,
                                                                 std::string_view role,
                                                                 std::string_view bind_address);

// Binds `bind_address`:`port`, else an ephemeral port with a WARN. Thread-safe: yes.
Result<boost::asio::ip::udp::socket>
bind_tcnet_socket_with_fallback(const boost::asio::any_io_executor& executor, std::string_view role,
                                std::string_view bind_address, std::uint16_t port);

// The discovery socket on 0.0.0.0:60000 (reusable, broadcast, non-blocking, close-on-exec).
Result<boost::asio::ip::udp::socket> create_tcnet_socket(const boost::asio::any_io_executor& executor);

// Runs the node until its stop; an error when a socket cannot be set up.
boost::asio::awaitable<Result<void>> run_tcnet_master(std::string bind_address, MasterRun run,
                                                      io::Clock& clock, WallClock wall);

// The master the network thread runs: logs "TCNet error: {}" when a run fails.
// Thread-safe: no (network thread).
class TcnetNode final : public TcnetMaster
{
  public:
    // Null clock: the steady clock; empty wall clock: the system clock.
    explicit TcnetNode(io::Clock* clock = nullptr, WallClock wall = {});
    boost::asio::awaitable<void> run(std::string bind_address, MasterRun run) override;

  private:
    io::SteadyClock steady_;
    io::Clock& clock_;
    WallClock wall_;
};

} // namespace qm::tcnet
