// The socket factory: each option asked for is read back from the kernel, nothing else is set, and
// required and best-effort steps fail as stated.
#include "io/udp_socket.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using qm::io::UdpSocketOptions;
using qm::io::UdpSocketStep;

namespace {

// Opens sockets through open_udp_socket and compares the kernel's own view, read with getsockopt
// and fcntl, with what the options asked for. Table-driven tests cover the options that succeed
// and the steps that fail, both required and best effort; the last two tests cover options given
// by interface index and a step order chosen by the caller. Most cases bind to loopback with port
// 0, so they need no fixed port and send nothing.
int int_option(udp::socket& socket, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof(value);
    EXPECT_EQ(::getsockopt(socket.native_handle(), level, name, &value, &size), 0) << name;
    return value;
}

// Reads an option into a single byte, a size Linux accepts for IP_MULTICAST_LOOP. The starting
// value 0xff is neither of the option's two settings.
unsigned char byte_option(udp::socket& socket, int level, int name)
{
    unsigned char value = 0xff;
    socklen_t size = sizeof(value);
    EXPECT_EQ(::getsockopt(socket.native_handle(), level, name, &value, &size), 0) << name;
    return value;
}

// What a socket reads back as; the defaults are the system's for a fresh UDP socket.
struct Readback
{
    bool reuse_address = false;
    bool broadcast = false;
    bool close_on_exec = false;
    bool non_blocking_fd = false;
    // A fresh Linux socket has multicast loopback on and no multicast interface chosen, which
    // reads back as 0.0.0.0. These two defaults are therefore not simply "off".
    bool multicast_loopback = true;
    std::string multicast_interface = "0.0.0.0";
    // Lower bounds, not exact values; at 0 the check always holds, so cases that set no buffer
    // size leave both as they are.
    int min_receive_buffer = 0;
    int min_send_buffer = 0;
};

struct OptionCase
{
    const char* name;
    UdpSocketOptions options;
    Readback expected;
};

// The base for the cases: each one takes a fresh copy and changes only what it tests.
UdpSocketOptions on_loopback()
{
    UdpSocketOptions options;
    options.bind = udp::endpoint(make_address_v4("127.0.0.1"), 0);
    return options;
}

std::vector<OptionCase> option_cases()
{
    std::vector<OptionCase> cases;
    // The baseline: with only a bind address given, each option must still read back as the system
    // default.
    cases.push_back({"nothing asked", on_loopback(), {}});
    {
        auto o = on_loopback();
        o.reuse_address = true;
        cases.push_back({"reuse", o, {.reuse_address = true}});
    }
    {
        auto o = on_loopback();
        o.broadcast = true;
        cases.push_back({"broadcast", o, {.broadcast = true}});
    }
    {
        auto o = on_loopback();
        o.close_on_exec = true;
        o.reuse_address = true;
        o.non_blocking = true;
        cases.push_back({"feed listen socket",
                         o,
                         {.reuse_address = true, .close_on_exec = true, .non_blocking_fd = true}});
    }
    {
        auto o = on_loopback();
        // Turns off something that is on by default, so reading back "off" proves that the factory
        // made the call.
        o.multicast_loopback = false;
        o.multicast_interface = make_address_v4("127.0.0.1");
        cases.push_back(
            {"multicast sender", o, {.multicast_loopback = false, .multicast_interface = "127.0.0.1"}});
    }
    {
        auto o = on_loopback();
        o.receive_buffer_size = 32768;
        o.send_buffer_size = 16384;
        // The kernel doubles what is asked for (its own bookkeeping), so at least the request reads back.
        cases.push_back({"buffer sizes", o, {.min_receive_buffer = 32768, .min_send_buffer = 16384}});
    }
    return cases;
}

TEST(UdpSocketFactoryTest, SetsExactlyTheOptionsAskedFor)
{
    asio::io_context io;
    for (const OptionCase& c : option_cases()) {
        SCOPED_TRACE(c.name);
        auto opened = qm::io::open_udp_socket(io.get_executor(), c.options);
        // The message is evaluated only when the check fails, so the empty `failure` of a
        // successful open is not dereferenced.
        ASSERT_TRUE(opened) << opened.failure->message;
        EXPECT_FALSE(opened.failure);
        EXPECT_TRUE(opened.best_effort_failures.empty());
        udp::socket& socket = *opened.socket;
        const int fd = socket.native_handle();

        EXPECT_EQ(socket.local_endpoint().address(), make_address_v4("127.0.0.1"));
        EXPECT_NE(socket.local_endpoint().port(), 0);
        EXPECT_EQ(int_option(socket, SOL_SOCKET, SO_REUSEADDR) != 0, c.expected.reuse_address);
        EXPECT_EQ(int_option(socket, SOL_SOCKET, SO_BROADCAST) != 0, c.expected.broadcast);
        // Close-on-exec is a flag of the descriptor (F_GETFD), while O_NONBLOCK is a status flag
        // of the open file (F_GETFL), hence two different queries.
        EXPECT_EQ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, c.expected.close_on_exec);
        EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, c.expected.non_blocking_fd);
        EXPECT_EQ(byte_option(socket, IPPROTO_IP, IP_MULTICAST_LOOP) != 0, c.expected.multicast_loopback);
        in_addr interface {
        };
        socklen_t size = sizeof(interface);
        ASSERT_EQ(::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, &size), 0);
        // The kernel gives the address in network byte order and address_v4 takes a host-order
        // number, so it is converted first.
        EXPECT_EQ(asio::ip::address_v4(ntohl(interface.s_addr)).to_string(), c.expected.multicast_interface);
        EXPECT_GE(int_option(socket, SOL_SOCKET, SO_RCVBUF), c.expected.min_receive_buffer);
        EXPECT_GE(int_option(socket, SOL_SOCKET, SO_SNDBUF), c.expected.min_send_buffer);
        if (c.expected.min_receive_buffer > 0) {
            // The upper bound shows that the request took effect: 32768 reads back doubled as
            // 65536, within the limit of 131072, whereas a larger system default left in place
            // would exceed it.
            EXPECT_LE(int_option(socket, SOL_SOCKET, SO_RCVBUF), 4 * c.expected.min_receive_buffer);
        }
    }
}

// `failed_step` is the required step that ends the open; `best_effort_failed` lists the steps that
// may fail while the socket still opens.
struct FailureCase
{
    const char* name;
    UdpSocketOptions options;
    bool opens;
    std::optional<UdpSocketStep> failed_step;
    std::vector<UdpSocketStep> best_effort_failed;
};

std::vector<FailureCase> failure_cases()
{
    std::vector<FailureCase> cases;
    {
        UdpSocketOptions o; // an address this host does not own: nothing is sent, the bind fails
        o.bind = udp::endpoint(make_address_v4("192.0.2.1"), 0);
        cases.push_back({"bind to a foreign address", o, false, UdpSocketStep::bind, {}});
    }
    {
        UdpSocketOptions o; // a bind is never best effort: an unbound socket is no socket
        o.bind = udp::endpoint(make_address_v4("192.0.2.1"), 0);
        o.best_effort = {UdpSocketStep::bind};
        cases.push_back({"bind asked as best effort", o, false, UdpSocketStep::bind, {}});
    }
    {
        auto o = on_loopback(); // a unicast address is no group
        o.join = qm::io::MulticastJoin{make_address_v4("10.1.2.3"), make_address_v4("127.0.0.1")};
        cases.push_back({"join of a non-group", o, false, UdpSocketStep::join_group, {}});
    }
    {
        auto o = on_loopback();
        // Broadcast is asked for as well, so the test can see that a failed best-effort join does
        // not keep the other options from being set.
        o.broadcast = true;
        o.join = qm::io::MulticastJoin{make_address_v4("10.1.2.3"), make_address_v4("127.0.0.1")};
        o.best_effort = {UdpSocketStep::join_group};
        cases.push_back(
            {"best-effort join of a non-group", o, true, std::nullopt, {UdpSocketStep::join_group}});
    }
    {
        auto o = on_loopback(); // an interface address this host does not own
        o.multicast_interface = make_address_v4("192.0.2.1");
        o.best_effort = {UdpSocketStep::multicast_interface};
        cases.push_back(
            {"best-effort egress interface", o, true, std::nullopt, {UdpSocketStep::multicast_interface}});
    }
    return cases;
}

TEST(UdpSocketFactoryTest, RequiredStepsFailTheOpenAndBestEffortStepsAreReported)
{
    asio::io_context io;
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        auto opened = qm::io::open_udp_socket(io.get_executor(), c.options);
        EXPECT_EQ(static_cast<bool>(opened), c.opens);
        EXPECT_EQ(opened.socket.has_value(), c.opens);
        if (c.failed_step) {
            ASSERT_TRUE(opened.failure);
            EXPECT_EQ(opened.failure->step, *c.failed_step);
            EXPECT_FALSE(opened.failure->message.empty());
            // Relies on the order of the enumerators: steps up to and including bind count as
            // before the options. A failed bind thus gives true and a failed join_group false, so
            // moving an enumerator can change the answer.
            EXPECT_EQ(qm::io::failed_before_options(*opened.failure), *c.failed_step <= UdpSocketStep::bind);
        } else {
            EXPECT_FALSE(opened.failure);
        }
        std::vector<UdpSocketStep> steps;
        for (const auto& failure : opened.best_effort_failures) {
            EXPECT_FALSE(failure.message.empty());
            steps.push_back(failure.step);
        }
        // Compares whole vectors, so an unexpected extra failure breaks the case just as a missing
        // one does.
        EXPECT_EQ(steps, c.best_effort_failed);
        if (opened && c.options.broadcast) {
            EXPECT_NE(int_option(*opened.socket, SOL_SOCKET, SO_BROADCAST),
                      0); // the other steps are still applied
        }
    }
}

// The options discovery needs: packet information, multicast-all, the unicast interface by index and the
// multicast interface by index, in an order of the caller's; steps outside that order are not applied.
TEST(UdpSocketFactoryTest, IndexOptionsAndTheCallersOrder)
{
    using Step = UdpSocketStep;
    asio::io_context io;
    auto o = on_loopback();
    o.packet_info = true;
    o.multicast_all = false;
    o.unicast_interface_index = 1; // lo is index 1 in every network namespace
    o.multicast_interface_index = 1;
    o.broadcast = true; // asked for, but not in the order below
    // A given order also selects the steps: what it leaves out is skipped even if its option is
    // set, which is why SO_BROADCAST reads back as 0 below.
    o.order = {Step::open,          Step::packet_info,       Step::bind,
               Step::multicast_all, Step::unicast_interface, Step::multicast_interface_index};
    auto opened = qm::io::open_udp_socket(io.get_executor(), o);
    ASSERT_TRUE(opened) << opened.failure->message;
    EXPECT_EQ(int_option(*opened.socket, IPPROTO_IP, IP_PKTINFO), 1);
    EXPECT_EQ(int_option(*opened.socket, IPPROTO_IP, IP_MULTICAST_ALL), 0);
    // The kernel takes and gives this index in network byte order.
    EXPECT_EQ(ntohl(static_cast<std::uint32_t>(int_option(*opened.socket, IPPROTO_IP, IP_UNICAST_IF))), 1U);
    EXPECT_EQ(int_option(*opened.socket, SOL_SOCKET, SO_BROADCAST), 0);

    struct Case
    {
        const char* name;
        std::optional<unsigned> unicast;
        std::optional<unsigned> multicast;
        Step failed_step;
        const char* message;
    };
    // Index 0 names no interface, so both steps refuse it, each with its own message. 2147483648
    // is one more than the largest 32-bit int, so it fits the unsigned option but not a signed
    // index.
    const Case cases[] = {
        {"zero unicast index", 0U, std::nullopt, Step::unicast_interface, "zero interface index"},
        {"zero multicast index", std::nullopt, 0U, Step::multicast_interface_index,
         "interface index out of range"},
        {"multicast index above int", std::nullopt, 2'147'483'648U, Step::multicast_interface_index,
         "interface index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = on_loopback();
        // An empty optional leaves that step unasked, so each case can fail only at the step it
        // names.
        bad.unicast_interface_index = c.unicast;
        bad.multicast_interface_index = c.multicast;
        auto failed = qm::io::open_udp_socket(io.get_executor(), bad);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.failure->step, c.failed_step);
        EXPECT_EQ(failed.failure->message, c.message);
    }
}

// The caller's order is the order of the calls: address reuse set after the bind comes too late to share a
// port that another socket holds with reuse.
TEST(UdpSocketFactoryTest, StepsRunInTheCallersOrder)
{
    using Step = UdpSocketStep;
    asio::io_context io;
    auto first = on_loopback();
    first.reuse_address = true;
    // The holder sets both reuse options too, since Linux lets sockets share a UDP port only if
    // the one already bound allows it as well.
    first.reuse_port = true;
    auto holder = qm::io::open_udp_socket(io.get_executor(), first);
    ASSERT_TRUE(holder) << holder.failure->message;
    auto second = first;
    // The holder was bound with port 0; the port the system actually gave it is copied here so
    // that the second socket competes for the same one.
    second.bind.port(holder.socket->local_endpoint().port());

    second.order = {Step::open, Step::reuse_address, Step::reuse_port, Step::bind};
    auto shared = qm::io::open_udp_socket(io.get_executor(), second);
    EXPECT_TRUE(shared) << shared.failure->message;

    // The same options with the bind moved forward: at that moment the new socket has no reuse
    // set, so the port counts as taken and the open ends at bind, before either reuse step is
    // reached.
    second.order = {Step::open, Step::bind, Step::reuse_address, Step::reuse_port};
    auto too_late = qm::io::open_udp_socket(io.get_executor(), second);
    ASSERT_FALSE(too_late);
    EXPECT_EQ(too_late.failure->step, Step::bind);
}

} // namespace
