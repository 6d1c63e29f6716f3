// Art-Net output: target computation, the bound send socket and the sends.
#include "net/artnet/artnet_output.hpp"
#include "io/socket_address.hpp"
#include "io/udp_socket.hpp"

#include "logging/net_log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::udp;

namespace qm::artnet {

// Works out where Art-Net packets go and through which socket, then sends timecode and DMX there.
// Setting the bind address fills target_ and socket_; both sends read them, do nothing while there
// is no target, and use the caller's shared socket when no bound one exists. Timecode is awaited
// by its caller, while DMX runs as a detached coroutine. Send failures are logged and go no
// further.
std::optional<sacn::Ipv4Number> sacn_interface_for_bind_address(std::string_view text)
{
    const auto address = io::parse_dotted_ipv4(text);
    return address ? std::optional<sacn::Ipv4Number>(address->to_uint()) : std::nullopt;
}

address_v4 artnet_broadcast_address(address_v4 address, const io::InterfaceSource& interfaces)
{
    for (const auto& entry : interfaces.ipv4_interfaces()) {
        // A zero netmask would put every address in the same subnet, so such an entry is passed
        // over.
        if (entry.netmask && entry.netmask->to_uint() != 0 &&
            io::same_subnet(entry.address, address, *entry.netmask)) {
            return io::subnet_broadcast(address, *entry.netmask);
        }
    }
    return address_v4((address.to_uint() & 0xffffff00u) | 0xffu);
}

// The parameters are taken by value because the task runs detached: its frame keeps the socket
// alive and the packet bytes in place until the send completes.
asio::awaitable<void> send_artdmx_task(io::SharedUdpSocket socket, udp::endpoint target, ArtDmxPacket packet)
{
    auto [ec, sent] =
        co_await socket->async_send_to(asio::buffer(packet), target, asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (ec) {
        log::net_log().error("Failed to send Art-Net DMX packet: {}", ec.message());
    }
}

void ArtnetOutput::set_bind_address(std::string_view text, const asio::any_io_executor& executor)
{
    auto parsed = io::parse_host_port(text, kArtnetPort);
    if (!parsed) {
        log::net_log().error("Invalid Art-Net target address {}: {}", text, parsed.error());
        return;
    }
    if (parsed->address().is_v6()) {
        target_ = *parsed;
        return;
    }
    const address_v4 address = parsed->address().to_v4();
    const bool loopback = io::is_loopback(address);

    io::UdpSocketOptions options;
    // Port 0 lets the system choose the source port, which leaves kArtnetPort free for the control
    // listener's bind.
    options.bind = udp::endpoint(address, 0);
    options.close_on_exec = true;
    options.broadcast = !loopback;
    // A refused broadcast option does not fail the opening: it is logged below and the socket is
    // still used.
    options.best_effort = {io::UdpSocketStep::broadcast};
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        // The target is still set further down, so sends go on through the shared socket.
        socket_.reset();
        log::net_log().error("Failed to bind Art-Net socket to {}: {} (falling back to default routing)",
                             address.to_string(), opened.failure->message);
    } else {
        for (const io::UdpSocketFailure& failure : opened.best_effort_failures) {
            log::net_log().error("Failed to set broadcast on Art-Net socket: {}", failure.message);
        }
        // A send in flight holds its own share of the former socket, which closes only when the
        // last holder lets go.
        socket_ = std::make_shared<udp::socket>(std::move(*opened.socket));
        log::net_log().info("Art-Net send bound to interface {} (broadcast={})", address.to_string(),
                            !loopback);
    }

    if (loopback) {
        target_ = udp::endpoint(address, kArtnetPort);
        log::net_log().info("Art-Net target {} is loopback -> unicast (no broadcast)", address.to_string());
        return;
    }
    const address_v4 broadcast = artnet_broadcast_address(address, interfaces_);
    target_ = udp::endpoint(broadcast, kArtnetPort);
    log::net_log().info("Art-Net target {} -> broadcast {}", address.to_string(), broadcast.to_string());
}

asio::awaitable<void> ArtnetOutput::send_timecode(SendArtTimecode command,
                                                  io::SharedUdpSocket send_socket) const
{
    if (!enabled_ || !target_) {
        co_return;
    }
    const auto packet = build_arttimecode_packet(command.hours, command.minutes, command.seconds,
                                                 command.frames, command.fps);
    const io::SharedUdpSocket socket = socket_ ? socket_ : std::move(send_socket);
    // Copied, like the socket pointer above, so that a bind address set while the send is
    // suspended does not affect this packet.
    const udp::endpoint target = *target_;
    auto [ec, sent] =
        co_await socket->async_send_to(asio::buffer(packet), target, asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (ec) {
        log::net_log().error("Failed to send Art-Net timecode packet: {}", ec.message());
    }
}

void ArtnetOutput::send_dmx(const SendArtDmx& command, const io::SharedUdpSocket& send_socket) const
{
    if (!target_) {
        return;
    }
    const io::SharedUdpSocket& socket = socket_ ? socket_ : send_socket;
    // The packet is built before the spawn, so the command need not outlive this call.
    asio::co_spawn(socket->get_executor(),
                   send_artdmx_task(socket, *target_,
                                    build_artdmx_packet(command.universe, command.channel, command.value)),
                   asio::detached);
}

} // namespace qm::artnet
