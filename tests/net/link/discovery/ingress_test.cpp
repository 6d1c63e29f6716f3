// Discovery's sockets and registrations in a namespace of their own: two addresses of lo (one index)
// from the harness, a veth end for a second index, the kernel's own topology events.
#include "net/link/discovery/ingress.hpp"

#include "net/link/discovery/netns_tools.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>

using boost::asio::ip::make_address_v4;
using qm::link::IngressLease;
using qm::link::Ipv4Interface;
using qm::link::test::group_memberships;
using qm::link::test::int_option;
using qm::link::test::ip;

namespace {

namespace asio = boost::asio;

// kFirst is numerically below kSecond, and the exact comparisons against scan() rely on that
// order.
const auto kFirst = make_address_v4("192.168.77.5");
const auto kSecond = make_address_v4("192.168.77.6");

// Members are destroyed in reverse order, so io goes last, after the map and the shared socket
// that were opened on its executor.
struct Discovery
{
    asio::io_context io;
    qm::link::IngressSocket shared;
    qm::link::InterfaceSocketMap map;

    // ASSERT macros expand to a return that a constructor does not allow, so a failed open is
    // recorded with EXPECT and the assignment is guarded by hand. The streamed error() is
    // evaluated only when the check fails.
    Discovery()
    {
        auto opened = qm::link::open_ingress_socket(io.get_executor(), asio::ip::address_v4::any(),
                                                    qm::link::kDiscoveryPort, false, 0);
        EXPECT_TRUE(opened) << opened.error();
        if (opened) {
            shared = *opened;
        }
    }
    // Counts through the snapshot, so alternates are included: with one address on two indexes
    // plus a second address this gives 3, where map.entries.size() gives 2.
    std::size_t leases() { return qm::link::snapshot_ingress_leases(map).size(); }
};

// A failed scan is recorded as a test failure and becomes an empty list, which the callers' own
// assertions on the result then reject.
std::vector<Ipv4Interface> scan()
{
    auto scanned = qm::link::scan_ipv4_interfaces(qm::io::SystemInterfaces());
    EXPECT_TRUE(scanned) << scanned.error();
    return scanned ? *scanned : std::vector<Ipv4Interface>{};
}

} // namespace

TEST(IngressSockets, TwoAddressesOfOneIndexGiveTwoLeasesAndOneMembership)
{
    Discovery setup;
    const unsigned lo = if_nametoindex("lo");
    const auto found = scan();
    // The whole list is compared, so a further usable address in the namespace would fail here
    // too. The parentheses keep the preprocessor from splitting the braced list at its commas.
    ASSERT_EQ(found, (std::vector<Ipv4Interface>{{kFirst, lo, "lo"}, {kSecond, lo, "lo"}})); // 127/8 dropped
    // Opening the shared socket joins no group on lo; the membership counted further down comes
    // from register_interface.
    EXPECT_EQ(group_memberships("lo"), 0);

    std::vector<IngressLease> leases;
    for (const Ipv4Interface& interface : found) {
        // With a null reader and generation 0 there is no topology to compare against, so these
        // registrations cannot be refused for a change of addresses.
        auto lease = qm::link::register_interface(*setup.shared, setup.map, interface, nullptr, 0);
        ASSERT_TRUE(lease) << lease.error();
        leases.push_back(*lease);
    }
    // Two registrations, one membership: the second address sits on an index where the group is
    // already joined.
    EXPECT_EQ(group_memberships("lo"), 1);
    ASSERT_EQ(setup.map.entries.size(), 2U);
    EXPECT_NE(leases[0].socket, leases[1].socket);
    // The map is keyed by the address as a host-order integer, which is what to_uint() returns.
    EXPECT_EQ(setup.map.entries.at(kFirst.to_uint()).socket,
              leases[0].socket); // the map holds the same socket
    EXPECT_EQ(leases[0].socket->local_endpoint().address(), kFirst);
    EXPECT_EQ(leases[1].socket->local_endpoint().address(), kSecond);
    EXPECT_NE(leases[0].socket->local_endpoint().port(), 0);

    // The options, read back from the kernel.
    struct Expected
    {
        const char* name;
        int fd;
        int reuse;
        // An index of 0 means no interface is pinned: the shared socket serves all of them, while
        // a lease's socket sends unicast through its own index.
        std::uint32_t unicast_index;
    };
    const Expected sockets[] = {
        {"shared", setup.shared->native_handle(), 1, 0},
        {"interface", leases[0].socket->native_handle(), 0, lo},
    };
    for (const Expected& s : sockets) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(int_option(s.fd, IPPROTO_IP, IP_PKTINFO), 1);
        EXPECT_EQ(int_option(s.fd, SOL_SOCKET, SO_REUSEADDR), s.reuse);
        EXPECT_EQ(int_option(s.fd, SOL_SOCKET, SO_REUSEPORT), s.reuse);
        EXPECT_EQ(int_option(s.fd, IPPROTO_IP, IP_MULTICAST_ALL), 0);
        // Loop and TTL have values that fit in one byte, so only the low byte is compared.
        EXPECT_EQ(int_option(s.fd, IPPROTO_IP, IP_MULTICAST_LOOP) & 0xff, 1);
        EXPECT_EQ(int_option(s.fd, IPPROTO_IP, IP_MULTICAST_TTL) & 0xff, 2);
        EXPECT_EQ(int_option(s.fd, SOL_SOCKET, SO_BROADCAST), 1);
        // IP_UNICAST_IF holds the index in network byte order. Index 1 reads as 0x01000000 on a
        // little-endian machine, and ntohl turns it back into 1.
        EXPECT_EQ(ntohl(static_cast<std::uint32_t>(int_option(s.fd, IPPROTO_IP, IP_UNICAST_IF))),
                  s.unicast_index);
        // Close-on-exec is a descriptor flag and non-blocking a file status flag, hence the two
        // different fcntl commands.
        EXPECT_NE(::fcntl(s.fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(s.fd, F_GETFL) & O_NONBLOCK, 0);
    }
    // The port is written out as a number, so a changed kDiscoveryPort fails here.
    EXPECT_EQ(setup.shared->local_endpoint(), asio::ip::udp::endpoint(asio::ip::address_v4::any(), 20808));

    // A second registration of a registered interface changes nothing.
    const auto again = qm::link::register_interface(*setup.shared, setup.map, found[0], nullptr, 0);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "interface is already registered");
    EXPECT_EQ(setup.leases(), 2U);
    EXPECT_EQ(group_memberships("lo"), 1);
}

TEST(IngressSockets, TheSameAddressOnAnotherIndexIsAnAlternate)
{
    Discovery setup;
    qm::link::test::VethPair veth("qm-alt", "qm-alt-peer");
    // Linux accepts the same address on two interfaces. The scan then returns kFirst twice, and
    // only index and name tell the two apart.
    ASSERT_TRUE(ip({"addr", "add", "192.168.77.5/24", "dev", "qm-alt"}));
    const unsigned lo = if_nametoindex("lo");
    const auto found = scan();
    // Sorted by address first and index second: both kFirst entries precede kSecond, and lo
    // precedes the veth, whose index is higher.
    ASSERT_EQ(found, (std::vector<Ipv4Interface>{
                         {kFirst, lo, "lo"}, {kFirst, veth.index(), "qm-alt"}, {kSecond, lo, "lo"}}));
    for (const Ipv4Interface& interface : found) {
        auto lease = qm::link::register_interface(*setup.shared, setup.map, interface, nullptr, 0);
        ASSERT_TRUE(lease) << lease.error();
    }
    // Three registrations fill two keys, because the key is the address alone. The second kFirst
    // goes into the alternates of the first.
    ASSERT_EQ(setup.map.entries.size(), 2U);
    // A reference into the map, so the map must not be changed while the checks below still use
    // it.
    const IngressLease& entry = setup.map.entries.at(kFirst.to_uint());
    // The interface registered first stays the main entry; the order of the scan therefore decides
    // which one becomes the alternate.
    EXPECT_EQ(entry.interface, found[0]);
    ASSERT_EQ(entry.alternates.size(), 1U);
    EXPECT_EQ(entry.alternates[0].interface, found[1]);
    EXPECT_EQ(group_memberships("lo"), 1);
    EXPECT_EQ(group_memberships("qm-alt"), 1); // its own index joins once more

    // The snapshot lists each entry followed by its alternates, alternates of its copies empty.
    const auto snapshot = qm::link::snapshot_ingress_leases(setup.map);
    ASSERT_EQ(snapshot.size(), 3U);
    EXPECT_EQ(snapshot[0].interface, found[0]);
    EXPECT_TRUE(snapshot[0].alternates.empty());
    EXPECT_EQ(snapshot[1].interface, found[1]);
    // The snapshot copies leases but shares their sockets: the copy points to the same socket as
    // the alternate in the map.
    EXPECT_EQ(snapshot[1].socket, entry.alternates[0].socket);
    EXPECT_EQ(snapshot[2].interface, found[2]);
}

TEST(IngressSockets, TopologyEventsMoveTheGenerationAndStopARegistration)
{
    Discovery setup;
    auto reader = qm::link::open_topology_reader(setup.io.get_executor());
    ASSERT_TRUE(reader) << reader.error();
    // Events already queued are consumed before the generation is read. Left in place, they would
    // be counted during the registration below and blur what the added address causes.
    ASSERT_TRUE(qm::link::drain_topology_events(**reader));
    // Read before the scan, so that a change made during the scan also counts as later than this
    // generation.
    const std::uint64_t seen = (*reader)->generation();
    const auto found = scan();
    ASSERT_FALSE(found.empty());

    // An address and a link event since the scan: the registration at the scan's generation is refused.
    ASSERT_TRUE(ip({"addr", "add", "192.168.77.9/24", "dev", "lo"}));
    // Nothing drains the reader between the address change and this call, yet the generation has
    // risen afterwards: register_interface reads the pending events itself before it decides.
    const auto refused = qm::link::register_interface(*setup.shared, setup.map, found[0], *reader, seen);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "interface topology changed during registration");
    // A refusal leaves nothing behind, neither a map entry nor a group membership.
    EXPECT_EQ(setup.leases(), 0U);
    EXPECT_EQ(group_memberships("lo"), 0);
    EXPECT_EQ((*reader)->generation(), seen + 1);

    // Registered at the new generation, the lease is current until the next event.
    auto lease = qm::link::register_interface(*setup.shared, setup.map, found[0], *reader, seen + 1);
    ASSERT_TRUE(lease) << lease.error();
    // The star takes the bool out of the result. Without it the check would pass for a result that
    // holds false.
    EXPECT_TRUE(*qm::link::ingress_lease_is_current(*lease));

    // An add and a delete read in one drain raise the generation by one.
    ASSERT_TRUE(ip({"addr", "add", "192.168.77.10/24", "dev", "lo"}));
    ASSERT_TRUE(ip({"addr", "del", "192.168.77.10/24", "dev", "lo"}));
    ASSERT_TRUE(qm::link::drain_topology_events(**reader));
    EXPECT_EQ((*reader)->generation(), seen + 2);
    // The add and the delete cancel out, yet the lease is outdated: what counts is the generation,
    // not whether the addresses are the same again.
    EXPECT_FALSE(*qm::link::ingress_lease_is_current(*lease));
    // Puts lo back to its two addresses for whatever scans this namespace later.
    ASSERT_TRUE(ip({"addr", "del", "192.168.77.9/24", "dev", "lo"}));
}
