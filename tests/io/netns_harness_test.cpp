// Checks the private-namespace harness: multicast and broadcast reach lo, extra addresses exist.
#include "io/interfaces.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;

namespace {

constexpr unsigned short kPort = 3650; // fixed ports are fine: this runs in its own namespace

struct Received
{
    std::string text;
    udp::endpoint sender;
};

// Waits up to two seconds for one datagram and gives an empty optional on timeout or error. It
// runs the whole context, so other work queued there would run as well.
std::optional<Received> receive_within(asio::io_context& io, udp::socket& socket)
{
    std::array<char, 256> buffer{};
    std::optional<Received> got;
    udp::endpoint sender;
    socket.async_receive_from(asio::buffer(buffer), sender, [&](boost::system::error_code ec, std::size_t n) {
        if (!ec) {
            got = Received{std::string(buffer.data(), n), sender};
        }
    });
    // An earlier call leaves the context stopped once its receive has completed; without restart()
    // the next run_for() would return at once.
    io.restart();
    io.run_for(std::chrono::seconds(2));
    if (!got) {
        // The pending handler refers to this function's locals. Cancelling and then polling makes
        // it run now, with an error, before those locals go out of scope.
        socket.cancel();
        io.restart();
        io.poll();
    }
    return got;
}

udp::socket group_listener(asio::io_context& io)
{
    udp::socket socket(io, udp::v4());
    socket.set_option(asio::socket_base::reuse_address(true));
    // Binding to any address lets this one socket take group, limited broadcast and subnet
    // broadcast datagrams alike; a socket bound to one unicast address would miss them.
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), kPort));
    socket.set_option(asio::ip::multicast::join_group(make_address_v4("239.0.0.1")));
    return socket;
}

udp::socket sender_from(asio::io_context& io, const char* address)
{
    udp::socket socket(io, udp::endpoint(make_address_v4(address), 0));
    // Linux refuses a send to a broadcast address unless this option is set. Sends to the group do
    // not need it.
    socket.set_option(asio::socket_base::broadcast(true));
    return socket;
}

} // namespace

TEST(NetnsHarness, GroupAndLimitedBroadcastReachLoopback)
{
    asio::io_context io;
    auto listener = group_listener(io);
    struct Case
    {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"127.0.0.1", "239.0.0.1"},          {"127.0.0.3", "239.0.0.1"},
        {"192.168.1.20", "239.0.0.1"},       {"127.0.0.1", "255.255.255.255"},
        {"192.168.1.20", "255.255.255.255"}, {"192.168.1.20", "192.168.1.255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        auto sender = sender_from(io, c.from);
        // The text names the destination, so a datagram left over from a case with another
        // destination would not match.
        const std::string text = std::string("to ") + c.to;
        sender.send_to(asio::buffer(text), udp::endpoint(make_address_v4(c.to), kPort));
        const auto got = receive_within(io, listener);
        ASSERT_TRUE(got.has_value()) << "not delivered on lo";
        EXPECT_EQ(got->text, text);
        EXPECT_EQ(got->sender.address().to_v4(), make_address_v4(c.from))
            << "the sender address must be kept";
    }
}

TEST(NetnsHarness, ExtraAddressesAreListedByTheInterfaceSeam)
{
    const qm::io::SystemInterfaces system;
    EXPECT_EQ(qm::io::interface_netmask_of(system, make_address_v4("192.168.1.5")),
              make_address_v4("255.255.255.0"));
    EXPECT_EQ(qm::io::interface_netmask_of(system, make_address_v4("127.0.0.1")),
              make_address_v4("255.0.0.0"));
}
