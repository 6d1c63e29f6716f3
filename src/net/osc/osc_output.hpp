// OSC output: the OSC and grandMA3 destinations and switches, and the one-shot send tasks.
#pragma once

#include "io/socket_address.hpp"
#include "io/udp_socket.hpp"
#include "net/osc/osc_codec.hpp"
#include "net/osc/osc_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::osc {

// The grandMA3 OSC address used while none is stored.
inline constexpr std::string_view kDefaultMa3Address = "/gma3/cmd";

// Every "$BPM" of the template, left to right and not overlapping, replaced by the BPM text.
// Thread-safe: yes (pure).
std::string replace_bpm_placeholder(std::string_view template_text, std::string_view bpm_text);

// Sends the bytes to host:port (a literal address; names are not looked up) from the shared
// socket, logging "Invalid OSC target address {}: {}" or "Failed to send OSC packet to {}: {}".
boost::asio::awaitable<void> send_osc_task(io::SharedUdpSocket socket, std::string host, std::uint16_t port,
                                           Bytes bytes);
// The same send, for an address carried in the command rather than the configured target.
boost::asio::awaitable<void> send_osc_to_task(io::SharedUdpSocket socket, Bytes bytes, std::string host,
                                              std::uint16_t port);
// Sends the bytes to the grandMA3 target, logging "Failed to send OSC packet to {}: {}".
boost::asio::awaitable<void> send_ma3_osc_task(io::SharedUdpSocket socket,
                                               boost::asio::ip::udp::endpoint target, Bytes bytes);

// What SendOsc hands to send_osc_task.
struct OscDatagram
{
    std::string host;
    std::uint16_t port = 0;
    Bytes bytes;
};

// What Ma3Bpm hands to send_ma3_osc_task.
struct Ma3Datagram
{
    boost::asio::ip::udp::endpoint target;
    Bytes bytes;
};

// The OSC target and the grandMA3 settings the network manager keeps, with the checks that gate
// each send. Thread-safe: no; the network manager owns it on the network thread.
class OscOutputs
{
  public:
    // Settings commands (empty or off at start).
    void set_osc_target(const SetOscTarget& command);
    void set_ma3_command(const SetMa3Command& command);
    void set_ma3_address(const SetMa3Address& command);
    void set_ma3_enabled(const SetMa3Enabled& command);
    // Logs "Invalid MA3 target address {}: {}" and keeps the previous target when host:port
    // does not parse.
    void set_ma3_target(const SetMa3Target& command);

    // SendOsc up to the send: none while the OSC service is stopped (silently), before any
    // SetOscTarget ("OSC target address and port not set.") or when encoding fails.
    std::optional<OscDatagram> prepare_send_osc(const OscPacket& packet, bool osc_listener_running) const;
    // Ma3Bpm up to the send: none unless enabled with a template, when no target is set
    // ("MA3 target address not set.") or when encoding fails.
    std::optional<Ma3Datagram> prepare_ma3_bpm(double bpm) const;

    // The command branches: gate, encode and send. The target was parsed when it was set and the encoder's
    // buffer is reused: a send is one non-blocking sendto on the shared socket, and only a full kernel buffer
    // queues a copy behind it (in order) on the socket's executor.
    void send_osc(const SendOsc& command, bool osc_listener_running,
                  const io::SharedUdpSocket& send_socket) const;
    void send_osc_to(const SendOscTo& command, const io::SharedUdpSocket& send_socket) const;
    void send_ma3_bpm(const Ma3Bpm& command, const io::SharedUdpSocket& send_socket) const;

    const std::optional<std::string>& osc_target_host() const { return osc_target_host_; }
    std::uint16_t osc_target_port() const { return osc_target_port_; }
    const std::optional<boost::asio::ip::udp::endpoint>& ma3_target() const { return ma3_target_; }

  private:
    // SendOsc's gate: silent while stopped, "OSC target address and port not set." before a target.
    bool osc_send_allowed(bool osc_listener_running) const;
    // Encodes into the reused buffer; none (logged) when encoding fails.
    const Bytes* encode_reused(const OscPacket& packet) const;
    void send_now(const io::SharedUdpSocket& socket, const boost::asio::ip::udp::endpoint& target,
                  const Bytes& bytes, std::string_view target_text) const;

    std::optional<std::string> osc_target_host_;
    std::uint16_t osc_target_port_ = 0;
    qm::Result<boost::asio::ip::udp::endpoint> osc_target_ = qm::make_error("not set");
    bool ma3_enabled_ = false;
    std::optional<std::string> ma3_template_;
    std::optional<std::string> ma3_address_;
    std::optional<boost::asio::ip::udp::endpoint> ma3_target_;
    mutable Bytes encoded_;                                                  // the reused encoder buffer
    std::shared_ptr<std::size_t> queued_ = std::make_shared<std::size_t>(0); // sends waiting in Asio
};

// Encodes for a send, logging "Failed to encode OSC message: {}" on failure. Thread-safe: yes.
std::optional<Bytes> encode_for_send(const OscPacket& packet);

} // namespace qm::osc
