// The sACN sender: a 512-slot image per universe, sent on change (at most every 22 ms) and kept alive
// every second; a stopped universe ends with three stream-terminated packets.
#pragma once

#include "io/clock.hpp"
#include "net/manager/async_queue.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "net/sacn/sacn_packet.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qm::sacn {

inline constexpr auto kSendTick = std::chrono::milliseconds(11);
inline constexpr auto kMinimumResend = std::chrono::milliseconds(22);
inline constexpr auto kKeepAlive = std::chrono::seconds(1);
inline constexpr int kMulticastTtl = 16;

// The program's name as sACN receivers show it: "Quillmarsh Viewer <version>".
std::string sacn_source_name();

// A fresh CID: each byte the low byte of a fresh 32-bit random number.
Cid make_cid(const std::function<std::uint32_t()>& random);

struct SacnUniverse
{
    std::optional<io::Clock::time_point> last_sent;
    Slots slots{};
    bool dirty = true;
    std::uint8_t sequence = 0; // of the last packet sent
};

// Opens the socket into `socket` when it is empty, builds one data packet and sends it without
// waiting. Failures are logged (a packet the socket cannot take at once is dropped).
void send_sacn_packet(const Cid& cid, std::string_view source_name,
                      std::optional<boost::asio::ip::udp::socket>& socket,
                      const boost::asio::any_io_executor& executor,
                      std::optional<Ipv4Number> interface_address, std::optional<Ipv4Number> destination,
                      std::uint16_t universe, const SacnUniverse& record, std::uint8_t options);

// The sender's state and rules, apart from its queue and timer. Thread-safe: no (network thread).
class SacnSenderState
{
  public:
    SacnSenderState(boost::asio::any_io_executor executor, Cid cid, std::string source_name);

    void apply(const SacnCommand& command);
    // Sends every due universe; a due universe counts as sent even when its send failed.
    void send_pass(io::Clock::time_point now);

    const std::map<std::uint16_t, SacnUniverse>& universes() const { return universes_; }
    bool has_socket() const { return socket_.has_value(); }

  private:
    void set_values(const sacn_command::SetValues& c);
    void set_destination(const sacn_command::SetDestination& c);
    void stop_universe(const sacn_command::StopUniverse& c);
    void set_interface(const sacn_command::SetInterface& c);
    void send(std::uint16_t universe, const SacnUniverse& record, std::uint8_t options);

    boost::asio::any_io_executor executor_;
    Cid cid_;
    std::string source_name_;
    std::map<std::uint16_t, SacnUniverse> universes_;
    std::map<std::uint16_t, Ipv4Number> destinations_;
    std::optional<Ipv4Number> interface_;
    std::optional<boost::asio::ip::udp::socket> socket_;
};

// The sender task: applies the command that woke it and every one already waiting, then runs a send
// pass; an 11 ms tick runs a pass too. Returns once the queue is closed, without terminating anything.
boost::asio::awaitable<void> run_sacn_sender(net::QueueReceiver<SacnCommand> commands, io::Clock& clock,
                                             Cid cid);

} // namespace qm::sacn
