// The socket factory's multicast options on the wire, inside a private network namespace: a joined
// socket hears the group and an unjoined one does not (the loopback flag is read back in
// udp_socket_test.cpp: on lo every send comes back in, whatever the flag).
#include "io/udp_socket.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using qm::io::UdpSocketOptions;

namespace {

constexpr unsigned short kPort = 3650; // fixed ports are fine: this runs in its own namespace
const auto kGroup = make_address_v4("239.0.0.1");

std::optional<std::string> receive_within(asio::io_context& io, udp::socket& socket,
                                          std::chrono::milliseconds wait)
{
    std::array<char, 256> buffer{};
    std::optional<std::string> got;
    socket.async_receive(asio::buffer(buffer), [&](boost::system::error_code ec, std::size_t n) {
        if (!ec) {
            got = std::string(buffer.data(), n);
        }
    });
    io.restart();
    io.run_for(wait);
    if (!got) {
        socket.cancel();
        io.restart();
        io.run_for(std::chrono::milliseconds(100)); // let the cancelled handler run before `buffer` goes
    }
    return got;
}

udp::socket open_or_fail(asio::io_context& io, const UdpSocketOptions& options)
{
    auto opened = qm::io::open_udp_socket(io.get_executor(), options);
    if (!opened) {
        ADD_FAILURE() << opened.failure->message;
        return udp::socket(io);
    }
    return std::move(*opened.socket);
}

struct JoinCase
{
    const char* name;
    bool receiver_joins;
    bool sender_loopback;
    bool receiver_hears;
};

TEST(UdpSocketMulticastTest, JoinAndLoopbackAsAsked)
{
    const JoinCase cases[] = {
        {"joined, loopback on", true, true, true},
        {"not joined", false, true, false},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        UdpSocketOptions receiver_options;
        receiver_options.bind = udp::endpoint(make_address_v4("0.0.0.0"), kPort);
        if (c.receiver_joins) {
            receiver_options.join = qm::io::MulticastJoin{kGroup, make_address_v4("192.168.1.5")};
        }
        udp::socket receiver = open_or_fail(io, receiver_options);
        ASSERT_TRUE(receiver.is_open());

        UdpSocketOptions sender_options;
        sender_options.bind = udp::endpoint(make_address_v4("192.168.1.5"), 0);
        sender_options.multicast_interface = make_address_v4("192.168.1.5");
        sender_options.multicast_loopback = c.sender_loopback;
        udp::socket sender = open_or_fail(io, sender_options);
        ASSERT_TRUE(sender.is_open());

        sender.send_to(asio::buffer(std::string("hello")), udp::endpoint(kGroup, kPort));
        const auto heard =
            receive_within(io, receiver, std::chrono::milliseconds(c.receiver_hears ? 2000 : 300));
        EXPECT_EQ(heard.has_value(), c.receiver_hears);
        if (heard) {
            EXPECT_EQ(*heard, "hello");
        }
    }
}

} // namespace
