// Small services for other modules: interface lookups on the interface seam, the viewer mode
// message and the logo as a data URI.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "io/interfaces.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::net {

struct InterfaceEntry
{
    std::string address; // dotted IPv4
    std::string name;    // e.g. "eth0"
    bool operator==(const InterfaceEntry&) const = default;
};

// The broadcast-capable IPv4 interface addresses, one entry per address, in the system's order
// (loopback and point-to-point interfaces have no broadcast flag and are left out). Thread-safe: yes.
std::vector<InterfaceEntry> list_ipv4_interfaces(const io::InterfaceSource& interfaces);

// The broadcast address of the first broadcast-capable interface entry whose address is `address`.
// Thread-safe: yes.
std::optional<boost::asio::ip::address_v4>
broadcast_address_of_interface(const io::InterfaceSource& interfaces, boost::asio::ip::address_v4 address);

// The "mode" envelope the web viewer and the sharing client send their peers: Data is {"mode": m}.
// None when encoding fails (logged). Thread-safe: yes.
std::optional<feed::BrvDataPacket> build_mode_plaintext(std::uint8_t mode);

// "data:image/png;base64," and the standard Base64 of the bytes. Thread-safe: yes.
std::string png_data_uri(std::span<const std::uint8_t> png);

// The program logo as a data URI for the MCP server: built from the loader on first use and the
// same text on every later call. Thread-safe: yes.
class IconDataUri
{
  public:
    explicit IconDataUri(std::function<std::vector<std::uint8_t>()> load_logo) : load_(std::move(load_logo))
    {
    }
    const std::string& get();

  private:
    std::function<std::vector<std::uint8_t>()> load_;
    std::once_flag once_;
    std::string uri_;
};

} // namespace qm::net
