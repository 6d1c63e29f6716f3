// Tests of the interface seam: netmask lookup, subnet arithmetic and the system list.
#include "io/interfaces.hpp"

#include <gtest/gtest.h>

#include <net/if.h>

using boost::asio::ip::address_v4;
using boost::asio::ip::make_address_v4;
using qm::io::FixedInterfaces;
using qm::io::NetInterface;

// Checks the interface lookups in two ways: against FixedInterfaces, where the test supplies the
// list and the answers are exact, and against SystemInterfaces, where only facts that hold on the
// running host can be asserted. interface_netmask_of works on either source, while same_subnet and
// subnet_broadcast are plain arithmetic on addresses. The system tests need a loopback interface
// with 127.0.0.1.
TEST(Interfaces, NetmaskOfTakesFirstEntryWithANetmask)
{
    const FixedInterfaces list({
        {"eth0", make_address_v4("192.168.1.5"), std::nullopt, true},
        {"eth0:1", make_address_v4("192.168.1.5"), make_address_v4("255.255.255.0"), true},
        {"eth1", make_address_v4("192.168.1.5"), make_address_v4("255.255.0.0"), true},
        {"lo", make_address_v4("127.0.0.1"), make_address_v4("255.0.0.0"), false},
    });
    // Three entries carry this address. The first has no netmask and is passed over, the second
    // gives /24, and the /16 of the third is never reached.
    EXPECT_EQ(qm::io::interface_netmask_of(list, make_address_v4("192.168.1.5")),
              make_address_v4("255.255.255.0"));
    EXPECT_EQ(qm::io::interface_netmask_of(list, make_address_v4("127.0.0.1")), make_address_v4("255.0.0.0"));
    // An address that is not listed, like an empty list, gives an empty optional and not a zero
    // mask.
    EXPECT_FALSE(qm::io::interface_netmask_of(list, make_address_v4("10.0.0.2")));
    EXPECT_FALSE(qm::io::interface_netmask_of(FixedInterfaces({}), make_address_v4("127.0.0.1")));
}

TEST(Interfaces, SubnetArithmetic)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* mask;
        bool same;
        const char* broadcast_of_a;
    };
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.20", "255.255.255.0", true, "192.168.1.255"},
        {"192.168.1.5", "10.0.0.2", "255.255.255.0", false, "192.168.1.255"},
        {"192.168.1.5", "192.168.2.5", "255.255.255.0", false, "192.168.1.255"},
        {"127.0.0.1", "127.0.0.3", "255.0.0.0", true, "127.255.255.255"},
        {"10.1.2.3", "10.200.0.1", "255.0.0.0", true, "10.255.255.255"},
        {"172.16.5.4", "172.16.5.4", "255.255.255.255", true, "172.16.5.4"},
        {"172.16.5.4", "8.8.8.8", "0.0.0.0", true, "255.255.255.255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " / " + c.mask);
        EXPECT_EQ(qm::io::same_subnet(make_address_v4(c.a), make_address_v4(c.b), make_address_v4(c.mask)),
                  c.same);
        EXPECT_EQ(qm::io::subnet_broadcast(make_address_v4(c.a), make_address_v4(c.mask)),
                  make_address_v4(c.broadcast_of_a));
    }
}

TEST(Interfaces, SystemListHasLoopback)
{
    const auto list = qm::io::SystemInterfaces().ipv4_interfaces();
    // Without this flag the test would pass on an empty list, since the checks inside the loop
    // would not run.
    bool found = false;
    for (const auto& iface : list) {
        if (iface.address == make_address_v4("127.0.0.1")) {
            found = true;
            EXPECT_EQ(iface.netmask, make_address_v4("255.0.0.0"));
            EXPECT_FALSE(iface.broadcast);
            EXPECT_FALSE(iface.name.empty());
            // Index 0 is not a valid interface index, so a zero here means that the lookup by name
            // failed.
            EXPECT_NE(iface.index, 0U);
        }
    }
    EXPECT_TRUE(found) << "loopback 127.0.0.1 must be listed";
}

// The listing gives what the plain list gives, with the index of each name and the names of the other
// families' entries (every interface has a link-layer entry).
TEST(Interfaces, SystemListingHasIndexesAndEveryName)
{
    const qm::io::SystemInterfaces system;
    const auto listing = system.read_interfaces();
    ASSERT_FALSE(listing.failure);
    ASSERT_FALSE(listing.ipv4.empty());
    for (const auto& iface : listing.ipv4) {
        EXPECT_EQ(iface.index, if_nametoindex(iface.name.c_str())) << iface.name;
    }
    // The names also cover entries without an IPv4 address, so there are more of them than IPv4
    // entries.
    EXPECT_GT(listing.names.size(), listing.ipv4.size());
    // This is a second, separate read of the system, so the sizes match only while the interfaces
    // stay unchanged between the two calls.
    EXPECT_EQ(system.ipv4_interfaces().size(), listing.ipv4.size());

    // A fixed list's listing is that list and its names.
    const FixedInterfaces fixed({{"eth0", make_address_v4("10.0.0.2"), std::nullopt, true, true, 4}});
    const auto fixed_listing = fixed.read_interfaces();
    EXPECT_FALSE(fixed_listing.failure);
    ASSERT_EQ(fixed_listing.ipv4.size(), 1U);
    // The index given in the fixed entry comes back as it is; it is not looked up on the host,
    // where eth0 may be missing or have another index.
    EXPECT_EQ(fixed_listing.ipv4[0].index, 4U);
    EXPECT_EQ(fixed_listing.names, std::vector<std::string>{"eth0"});
}
