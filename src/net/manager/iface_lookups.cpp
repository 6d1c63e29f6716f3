// Interface lookups, the viewer mode message and the logo data URI.
#include "net/manager/iface_lookups.hpp"

#include "feed/codec/viewer_codec.hpp"
#include "logging/net_log.hpp"

#include <openssl/evp.h>

namespace qm::net {

using log::net_log;

// Answers questions about the IPv4 interfaces by scanning a list fetched anew on each call, and
// builds two payloads: the viewer mode packet and a PNG as Base64 text. Only IconDataUri keeps a
// result between calls.
std::vector<InterfaceEntry> list_ipv4_interfaces(const io::InterfaceSource& interfaces)
{
    std::vector<InterfaceEntry> entries;
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if (iface.broadcast) {
            entries.push_back(InterfaceEntry{iface.address.to_string(), iface.name});
        }
    }
    return entries;
}

std::optional<boost::asio::ip::address_v4>
broadcast_address_of_interface(const io::InterfaceSource& interfaces, boost::asio::ip::address_v4 address)
{
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if (iface.address == address && iface.broadcast && iface.netmask) {
            return io::subnet_broadcast(iface.address, *iface.netmask);
        }
    }
    return std::nullopt;
}

std::optional<feed::BrvDataPacket> build_mode_plaintext(std::uint8_t mode)
{
    auto data = feed::encode_ws_mode(feed::ViewerMode{mode});
    if (!data) {
        net_log().error("Failed to encode ws mode plaintext: {}", data.error());
        return std::nullopt;
    }
    feed::BrvDataPacket packet;
    packet.type = "mode";
    // The message always fits one packet, numbered from 0.
    packet.total = 1;
    packet.order = 0;
    packet.total_packets = 1;
    packet.data = std::move(*data);
    return packet;
}

std::string png_data_uri(std::span<const std::uint8_t> png)
{
    static constexpr std::string_view kPrefix = "data:image/png;base64,";
    std::string uri(kPrefix);
    // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give 4 * (6 / 3) = 8,
    // and none give 0.
    const std::size_t encoded = 4 * ((png.size() + 2) / 3);
    uri.resize(kPrefix.size() + encoded + 1); // EVP_EncodeBlock writes a terminating NUL
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(uri.data() + kPrefix.size()),
                                        png.data(), static_cast<int>(png.size()));
    // Cuts off the NUL, which must not become part of the string.
    uri.resize(kPrefix.size() + static_cast<std::size_t>(written));
    return uri;
}

const std::string& IconDataUri::get()
{
    // Concurrent first callers wait for the one that loads. If the loader throws, the flag stays
    // unset and the next call tries again. uri_ is not written after that, so the returned
    // reference stays valid as long as this object.
    std::call_once(once_, [this] { uri_ = png_data_uri(load_()); });
    return uri_;
}

} // namespace qm::net
