// Art-Net output: the target and send socket chosen from the bind address, timecode and DMX sends.
#pragma once

#include "io/interfaces.hpp"
#include "io/socket_address.hpp"
#include "io/udp_socket.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/sacn/sacn_commands.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <string_view>

namespace qm::artnet {

// The sACN output interface that follows the Art-Net bind address: the address when the text
// is a dotted IPv4 address of at most 15 bytes, else none. Thread-safe: yes (pure).
std::optional<sacn::Ipv4Number> sacn_interface_for_bind_address(std::string_view text);

// The broadcast address for a non-loopback IPv4 bind address: that of the first listed IPv4
// interface with a non-zero netmask sharing the address's subnet; failing that (or with no
// list) the address with its last octet 255. Thread-safe: yes when `interfaces` is.
boost::asio::ip::address_v4 artnet_broadcast_address(boost::asio::ip::address_v4 address,
                                                     const io::InterfaceSource& interfaces);

// Sends one ArtDmx packet; a failure is logged as "Failed to send Art-Net DMX packet: {}".
boost::asio::awaitable<void> send_artdmx_task(io::SharedUdpSocket socket,
                                              boost::asio::ip::udp::endpoint target, ArtDmxPacket packet);

// The Art-Net settings the network manager keeps (empty or off at start) and the two sends.
// Thread-safe: no; the network manager owns it on the network thread.
class ArtnetOutput
{
  public:
    // `interfaces` must outlive the object.
    explicit ArtnetOutput(const io::InterfaceSource& interfaces) : interfaces_(interfaces) {}

    // SetArtnetEnabled: gates timecode only.
    void set_enabled(bool enabled) { enabled_ = enabled; }

    // SetArtnetBindAddress, except the sACN interface (sacn_interface_for_bind_address): binds
    // a send socket to address:0 (broadcast allowed unless loopback) and aims at the subnet's
    // broadcast address, or unicast at address:6454 for loopback. An IPv6 address only sets the
    // target. A text that is not an address is logged and changes nothing; a failed bind drops
    // the bound socket so that sends fall back to the shared send socket.
    void set_bind_address(std::string_view text, const boost::asio::any_io_executor& executor);

    // SendArtTimecode: sends one ArtTimeCode when enabled and aimed, and completes when sent;
    // a failure is logged as "Failed to send Art-Net timecode packet: {}". Await it while this
    // object lives (the network manager awaits it inside its command loop).
    boost::asio::awaitable<void> send_timecode(SendArtTimecode command,
                                               io::SharedUdpSocket send_socket) const;

    // SendArtDmx: when aimed (enabled or not), spawns send_artdmx_task detached.
    void send_dmx(const SendArtDmx& command, const io::SharedUdpSocket& send_socket) const;

    bool enabled() const { return enabled_; }
    const std::optional<boost::asio::ip::udp::endpoint>& target() const { return target_; }
    const io::SharedUdpSocket& socket() const { return socket_; }

  private:
    const io::InterfaceSource& interfaces_;
    bool enabled_ = false;
    std::optional<boost::asio::ip::udp::endpoint> target_;
    io::SharedUdpSocket socket_;
};

} // namespace qm::artnet
