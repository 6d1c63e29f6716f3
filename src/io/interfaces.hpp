// The local IPv4 interface list behind one seam: the system's (getifaddrs) or a fixed list for tests.
#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qm::io {

struct NetInterface
{
    std::string name;
    boost::asio::ip::address_v4 address;
    std::optional<boost::asio::ip::address_v4> netmask; // none when the system reports none
    bool broadcast = false;                             // the interface has the broadcast flag
    bool running = false;                               // the interface has the running flag
    unsigned index = 0;                                 // the system's index of the name; 0: none
};

// The call that could not read the system's list and what it returned.
struct InterfaceListFailure
{
    std::string function;
    int code = 0;
};

// One reading of the system's list, or why there is none.
struct InterfaceListing
{
    std::vector<NetInterface> ipv4; // as `ipv4_interfaces` gives them
    // The name of every IPv4, IPv6 and link-layer entry, in the system's order (an interface appears once
    // per entry); names may hold any bytes.
    std::vector<std::string> names;
    std::optional<InterfaceListFailure> failure; // set: both lists are empty
};

class InterfaceSource
{
  public:
    virtual ~InterfaceSource() = default;
    // One entry per IPv4 interface address, in the order the system lists them; empty when
    // the list cannot be read. Thread-safe: yes.
    virtual std::vector<NetInterface> ipv4_interfaces() const = 0;
    // The same reading with the names of the other families and a failure that is not an empty list.
    // By default the IPv4 list and its names. Thread-safe: yes.
    virtual InterfaceListing read_interfaces() const;
};

// The running system's interfaces, read afresh on every call.
class SystemInterfaces final : public InterfaceSource
{
  public:
    std::vector<NetInterface> ipv4_interfaces() const override;
    InterfaceListing read_interfaces() const override;
};

// A fixed list, for tests and for callers that already hold a snapshot.
class FixedInterfaces final : public InterfaceSource
{
  public:
    explicit FixedInterfaces(std::vector<NetInterface> list) : list_(std::move(list)) {}
    std::vector<NetInterface> ipv4_interfaces() const override { return list_; }

  private:
    std::vector<NetInterface> list_;
};

// The netmask of the first interface whose address equals `address` and that has a netmask.
std::optional<boost::asio::ip::address_v4> interface_netmask_of(const InterfaceSource& interfaces,
                                                                const boost::asio::ip::address_v4& address);

// The subnet's directed broadcast address: address OR NOT netmask.
boost::asio::ip::address_v4 subnet_broadcast(const boost::asio::ip::address_v4& address,
                                             const boost::asio::ip::address_v4& netmask);

// True when both addresses lie in the same subnet under `netmask`.
bool same_subnet(const boost::asio::ip::address_v4& a, const boost::asio::ip::address_v4& b,
                 const boost::asio::ip::address_v4& netmask);

// One broadcast-capable IPv4 address of an interface.
struct InterfaceEntry
{
    std::string address; // dotted IPv4
    std::string name;    // e.g. "eth0"
    bool operator==(const InterfaceEntry&) const = default;
};

// The broadcast-capable IPv4 interface addresses, one entry per address, in the system's order
// (loopback and point-to-point interfaces have no broadcast flag and are left out); empty when the list
// cannot be read. Thread-safe: yes.
std::vector<InterfaceEntry> list_ipv4_interfaces(const InterfaceSource& interfaces);

// The broadcast address of the first broadcast-capable interface entry whose address is `address`.
// Thread-safe: yes.
std::optional<boost::asio::ip::address_v4>
broadcast_address_of_interface(const InterfaceSource& interfaces, boost::asio::ip::address_v4 address);

} // namespace qm::io
