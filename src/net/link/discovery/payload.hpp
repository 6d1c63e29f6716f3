// Link payload entries: the typed records after every Link datagram's header, their byte layout (a
// four-letter key, a 32-bit size, the value; big-endian), the encoder and the decoder (no sockets).
#pragma once

#include "net/link/discovery/node_id.hpp"
#include "net/link/node/timeline.hpp"
#include "util/result.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::link {

using Bytes = std::vector<std::uint8_t>;

// The decoder's log target, under the Link component's root.
inline constexpr std::string_view kPayloadLogTarget = "link::discovery::payload";

// An IPv4 address and port; prints as a.b.c.d:port.
struct EndpointV4
{
    boost::asio::ip::address_v4 address;
    std::uint16_t port = 0;
    friend bool operator==(const EndpointV4&, const EndpointV4&) = default;
};

struct SessionMembership
{
    SessionId session_id;
    friend bool operator==(const SessionMembership&, const SessionMembership&) = default;
};

// Where the node answers pings; present whenever the entry is.
struct MeasurementEndpointV4
{
    std::optional<EndpointV4> endpoint;
    friend bool operator==(const MeasurementEndpointV4&, const MeasurementEndpointV4&) = default;
};

// Absent when the wire holds address 0.0.0.0 or port 0.
struct AudioEndpointV4
{
    std::optional<EndpointV4> endpoint;
    friend bool operator==(const AudioEndpointV4&, const AudioEndpointV4&) = default;
};

// The entry kinds in wire order of their variant index.
using PayloadEntry = std::variant<HostTime, GhostTime, PrevGhostTime, Timeline, SessionMembership,
                                  StartStopState, MeasurementEndpointV4, AudioEndpointV4>;

struct Payload
{
    std::vector<PayloadEntry> entries;
    friend bool operator==(const Payload&, const Payload&) = default;
};

// Keys as big-endian 32-bit numbers.
constexpr std::uint32_t payload_key(std::string_view four)
{
    return (std::uint32_t{static_cast<std::uint8_t>(four[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(four[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(four[2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(four[3])};
}
inline constexpr std::array<std::uint32_t, 8> kPayloadKeys{
    payload_key("__ht"), payload_key("__gt"), payload_key("_pgt"), payload_key("tmln"),
    payload_key("sess"), payload_key("stst"), payload_key("mep4"), payload_key("aep4")};
// The IPv6 audio endpoint: never written, skipped when read.
inline constexpr std::uint32_t kAudioEndpointV6Key = payload_key("aep6");
inline constexpr std::uint32_t kAudioEndpointV6Size = 18;
// Header (key and size) and value of each kind, by variant index; the datagram encoders check their limits
// with these before writing a byte.
inline constexpr std::array<std::size_t, 8> kEncodedEntrySizes{16, 16, 16, 32, 16, 25, 14, 14};
inline constexpr std::size_t kEntryHeaderSize = 8;

inline std::size_t encoded_size(const PayloadEntry& entry)
{
    return kEncodedEntrySizes[entry.index()];
}

// Appends the entries' bytes to `out` in list order. Fails only with "time out of range" (a HostTime,
// GhostTime or PrevGhostTime beyond a signed 64-bit microsecond count; a timeline's origin or a start/stop
// timestamp is clamped instead), leaving `out` as it was.
Result<void> append_payload_entries(std::span<const PayloadEntry> entries, Bytes& out);
Result<Bytes> encode_payload_entries(std::span<const PayloadEntry> entries);

// Appends the entries decoded from `bytes` to `out` in order. Known keys are read at their kind's size
// whatever the size field says; "aep6" and unknown keys are skipped by their size, and one that runs past
// the end ends the decoding with success; fewer than 8 trailing bytes are ignored. Fails with "truncated
// payload entry" or an invalid bool; `out` may then hold the entries before the failing one. Unbounded:
// the datagram layer limits the length. Thread-safe: yes.
Result<void> decode_payload_entries(std::span<const std::uint8_t> bytes, std::vector<PayloadEntry>& out);

std::string endpoint_text(const EndpointV4& endpoint);

// Debug forms: a record as its name and fields in braces, an entry as its variant's name around the record
// ("Timeline(Timeline { ... })"), an optional endpoint as Some(a.b.c.d:port) or None.
std::string debug_string(const SessionMembership& entry);
std::string debug_string(const MeasurementEndpointV4& entry);
std::string debug_string(const AudioEndpointV4& entry);
std::string debug_string(const PayloadEntry& entry);
std::string debug_string(const Payload& payload);

} // namespace qm::link
