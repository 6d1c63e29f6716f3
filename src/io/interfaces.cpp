// The system's IPv4 interface list and subnet arithmetic.
#include "io/interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace qm::io {

namespace {

// Valid only for an AF_INET entry, which callers check first. The socket structure holds the
// address in network byte order, while address_v4 takes a host-order integer.
boost::asio::ip::address_v4 to_address(const sockaddr* raw)
{
    const auto* in = reinterpret_cast<const sockaddr_in*>(raw);
    return boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
}

} // namespace

// Names come from the IPv4 entries alone, so an interface with two addresses is named twice. A
// failure is never set here, even when the list is empty.
InterfaceListing InterfaceSource::read_interfaces() const
{
    InterfaceListing listing;
    listing.ipv4 = ipv4_interfaces();
    for (const auto& iface : listing.ipv4) {
        listing.names.push_back(iface.name);
    }
    return listing;
}

// The base read_interfaces() calls this method, so this class must override both; otherwise the
// two would call each other without end. Any failure is dropped, leaving an empty list.
std::vector<NetInterface> SystemInterfaces::ipv4_interfaces() const
{
    return read_interfaces().ipv4;
}

InterfaceListing SystemInterfaces::read_interfaces() const
{
    InterfaceListing listing;
    ifaddrs* head = nullptr;
    if (const int result = getifaddrs(&head); result != 0) {
        listing.failure = InterfaceListFailure{"getifaddrs", result};
        return listing;
    }
    // Frees the system's list on every way out, including an exception while a string or vector
    // grows. Everything returned is copied out of it first.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(head, &freeifaddrs);
    for (const ifaddrs* entry = head; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so this must come before the family
        // is read.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6 && family != AF_PACKET) {
            continue;
        }
        const std::string name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        // Recorded before the IPv4 filter, so an interface with only a link-layer or IPv6 entry is
        // still named.
        listing.names.push_back(name);
        if (family != AF_INET) {
            continue;
        }
        NetInterface iface;
        iface.name = name;
        iface.address = to_address(entry->ifa_addr);
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            iface.netmask = to_address(entry->ifa_netmask);
        }
        iface.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
        iface.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        // Looked up separately from the listing, so it gives 0 if the interface has disappeared in
        // between.
        iface.index = if_nametoindex(name.c_str());
        listing.ipv4.push_back(std::move(iface));
    }
    return listing;
}

// A matching address without a netmask does not end the search; a later entry with the same
// address can still supply one.
std::optional<boost::asio::ip::address_v4> interface_netmask_of(const InterfaceSource& interfaces,
                                                                const boost::asio::ip::address_v4& address)
{
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if (iface.address == address && iface.netmask) {
            return iface.netmask;
        }
    }
    return std::nullopt;
}

boost::asio::ip::address_v4 subnet_broadcast(const boost::asio::ip::address_v4& address,
                                             const boost::asio::ip::address_v4& netmask)
{
    return boost::asio::ip::address_v4(address.to_uint() | ~netmask.to_uint());
}

bool same_subnet(const boost::asio::ip::address_v4& a, const boost::asio::ip::address_v4& b,
                 const boost::asio::ip::address_v4& netmask)
{
    return ((a.to_uint() ^ b.to_uint()) & netmask.to_uint()) == 0;
}

std::vector<InterfaceEntry> list_ipv4_interfaces(const InterfaceSource& interfaces)
{
    std::vector<InterfaceEntry> entries;
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if (iface.broadcast) {
            entries.push_back(InterfaceEntry{iface.address.to_string(), iface.name});
        }
    }
    return entries;
}

std::optional<boost::asio::ip::address_v4> broadcast_address_of_interface(const InterfaceSource& interfaces,
                                                                          boost::asio::ip::address_v4 address)
{
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if (iface.address == address && iface.broadcast && iface.netmask) {
            return subnet_broadcast(iface.address, *iface.netmask);
        }
    }
    return std::nullopt;
}

} // namespace qm::io
