// Tests of the listen address, the join-target table and the subnet filter over a fixed interface list.
#include "net/brv/listen_plan.hpp"

#include <gtest/gtest.h>

using boost::asio::ip::make_address_v4;
using boost::asio::ip::udp;
using qm::brv::ListenAddress;

namespace {

// The masks set the expected results below. Resolving a listen IP needs an entry here with exactly
// that address, so changing a row changes the broadcast target and the set of senders that pass
// for that address.
const qm::io::FixedInterfaces kInterfaces({
    {"lo", make_address_v4("127.0.0.1"), make_address_v4("255.0.0.0"), false},
    {"eth0", make_address_v4("192.168.1.5"), make_address_v4("255.255.255.0"), true},
    {"eth1", make_address_v4("169.254.10.20"), make_address_v4("255.255.0.0"), true},
    {"eth2", make_address_v4("10.20.30.40"), make_address_v4("255.255.240.0"), true},
});

udp::endpoint endpoint(const char* address, unsigned short port)
{
    return {make_address_v4(address), port};
}

} // namespace

TEST(ListenPlan, JoinTargetTable)
{
    struct Case
    {
        const char* listen_ip;
        udp::endpoint bind;
        udp::endpoint target;
        bool broadcast;
        const char* egress; // nullptr: not set
        bool link_local;
    };
    const Case cases[] = {
        {"", endpoint("0.0.0.0", 0), endpoint("255.255.255.255", 7000), true, nullptr, false},
        {"127.0.0.1", endpoint("127.0.0.1", 0), endpoint("127.0.0.1", 7000), false, nullptr, false},
        {"169.254.10.20", endpoint("169.254.10.20", 0), endpoint("255.255.255.255", 7000), true,
         "169.254.10.20", true},
        {"192.168.1.5", endpoint("192.168.1.5", 0), endpoint("192.168.1.255", 7000), true, "192.168.1.5",
         false},
        {"10.20.30.40", endpoint("10.20.30.40", 0), endpoint("10.20.31.255", 7000), true, "10.20.30.40",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen_ip);
        const auto listen = qm::brv::resolve_listen_address(c.listen_ip, kInterfaces);
        ASSERT_TRUE(listen) << listen.error();
        const auto plan = qm::brv::plan_join(*listen);
        EXPECT_EQ(plan.bind, c.bind);
        EXPECT_EQ(plan.target, c.target);
        EXPECT_EQ(plan.broadcast, c.broadcast);
        EXPECT_EQ(plan.egress_interface.has_value(), c.egress != nullptr);
        // The presence check above does not stop the test when it fails, so the optional is tested
        // again before it is dereferenced.
        if (c.egress != nullptr && plan.egress_interface) {
            EXPECT_EQ(*plan.egress_interface, make_address_v4(c.egress));
        }
        EXPECT_EQ(plan.link_local, c.link_local);
    }
}

TEST(ListenPlan, ListenIpErrors)
{
    struct Case
    {
        const char* listen_ip;
        const char* error;
    };
    // The text is not trimmed, and the message quotes it with its spaces. The last row parses as
    // an address but matches no entry of the interface list, so it fails one step later with a
    // message of its own.
    const Case cases[] = {
        {"192.168.100.1000", "Invalid IP address: 192.168.100.1000"},
        {"1234567890123456", "Invalid IP address: 1234567890123456"},
        {" 127.0.0.1", "Invalid IP address:  127.0.0.1"},
        {"127.0.0.1 ", "Invalid IP address: 127.0.0.1 "},
        {"localhost", "Invalid IP address: localhost"},
        {"10.9.9.9", "No interface found with IP 10.9.9.9 to look up netmask"},
    };
    for (const auto& c : cases) {
        const auto listen = qm::brv::resolve_listen_address(c.listen_ip, kInterfaces);
        ASSERT_FALSE(listen) << c.listen_ip;
        EXPECT_EQ(listen.error(), c.error);
    }
}

TEST(ListenPlan, SubnetFilter)
{
    struct Case
    {
        const char* listen_ip;
        const char* sender;
        bool passes;
    };
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.20", true},
        {"192.168.1.5", "10.0.0.2", false},
        {"192.168.1.5", "127.0.0.1", false}, // loopback senders are not exempt
        {"127.0.0.1", "127.0.0.3", true},
        {"127.0.0.1", "192.168.1.20", false},
        {"", "10.0.0.2", true},
        {"", "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.listen_ip) + " <- " + c.sender);
        const auto listen = qm::brv::resolve_listen_address(c.listen_ip, kInterfaces);
        ASSERT_TRUE(listen);
        EXPECT_EQ(qm::brv::passes_subnet_filter(*listen, make_address_v4(c.sender)), c.passes);
    }
}

TEST(ListenPlan, FeedModes)
{
    EXPECT_EQ(qm::brv::feed_mode_of(0), qm::brv::FeedMode::off);
    EXPECT_EQ(qm::brv::feed_mode_of(1), qm::brv::FeedMode::listen);
    EXPECT_EQ(qm::brv::feed_mode_of(2), qm::brv::FeedMode::broadcast);
    // A number outside the known modes turns into off and is not reported as an error.
    EXPECT_EQ(qm::brv::feed_mode_of(7), qm::brv::FeedMode::off);
}
