// Link's two datagram layouts, a fixed header and a payload of entries: discovery messages (ALIVE,
// RESPONSE, BYEBYE; multicast) and measurement messages (ping, pong; unicast). Encoders with their size
// limits, header checks, a node's state as payload and a received payload as a peer state (no sockets).
#pragma once

#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/discovery/records.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::link {

inline constexpr std::string_view kDatagramLogTarget = "link::discovery::datagrams";

// Both kinds of datagram are at most 512 bytes.
inline constexpr std::size_t kMaxMessageSize = 512;
inline constexpr std::size_t kDiscoveryHeaderSize = 20;
inline constexpr std::size_t kMeasurementHeaderSize = 9;
inline constexpr std::array<std::uint8_t, 8> kDiscoveryProtocolHeader{'_', 'a', 's', 'd',
                                                                      'p', '_', 'v', 0x01};
inline constexpr std::array<std::uint8_t, 8> kMeasurementProtocolHeader{'_', 'l', 'i', 'n',
                                                                        'k', '_', 'v', 0x01};

// Discovery message types; the header takes any byte, message handling decides what others mean.
inline constexpr std::uint8_t kInvalidMessage = 0;
inline constexpr std::uint8_t kAlive = 1;
inline constexpr std::uint8_t kResponse = 2;
inline constexpr std::uint8_t kByeBye = 3;
// Measurement message types.
inline constexpr std::uint8_t kPing = 1;
inline constexpr std::uint8_t kPong = 2;

struct DiscoveryHeader
{
    NodeId ident;
    std::uint16_t group_id = 0;
    std::uint8_t message_type = 0;
    std::uint8_t ttl = 0;
    friend bool operator==(const DiscoveryHeader&, const DiscoveryHeader&) = default;
};

// A checked discovery datagram; the payload views the datagram's bytes after the header.
struct DiscoveryMessage
{
    DiscoveryHeader header;
    std::span<const std::uint8_t> payload;
};

struct MeasurementMessage
{
    std::uint8_t message_type = 0;
    std::span<const std::uint8_t> payload;
};

// The datagram, or "message too large" (checked before any byte is written) or "time out of range".
Result<Bytes> encode_discovery_message(std::uint8_t message_type, std::uint8_t ttl, std::uint16_t group_id,
                                       const NodeId& ident, std::span<const PayloadEntry> entries);
Result<Bytes> encode_measurement_message(std::uint8_t message_type, std::span<const PayloadEntry> entries);

// "invalid message size" under 20 bytes, "invalid protocol header" when bytes 0..7 differ.
Result<DiscoveryMessage> parse_discovery_message(std::span<const std::uint8_t> datagram);
// "invalid message size" under 9 bytes, "invalid protocol header" when bytes 0..7 differ.
Result<MeasurementMessage> parse_measurement_message(std::span<const std::uint8_t> datagram);

// The state's ALIVE and RESPONSE payload: tmln, sess, stst, then mep4 and aep4 when present.
std::vector<PayloadEntry> peer_state_payload(const PeerState& state);

// The peer state a discovery payload announces: the header's ident; the first mep4; the first present
// aep4; the last tmln, sess and stst (zero or stopped when none). Fails with the decoder's error.
Result<PeerState> peer_state_from_payload(std::span<const std::uint8_t> payload,
                                          const DiscoveryHeader& header);

// What forward_peer_state sends: none when the payload is malformed (logged at DEBUG), else the peer-state
// event with the header's ttl (its sending logged at DEBUG).
std::optional<MessengerEvent> peer_state_event(std::span<const std::uint8_t> payload,
                                               const DiscoveryHeader& header);

// Message handling's step for an ALIVE or RESPONSE: the peer-state event sent on the gateway's channel,
// waiting while it is full; `sender.send(event)` is awaited and whatever it reports (a closed channel) is
// dropped without a log. Runs on the awaiting coroutine's executor.
template <class Sender>
boost::asio::awaitable<void> forward_peer_state(std::span<const std::uint8_t> payload, DiscoveryHeader header,
                                                Sender& sender)
{
    if (auto event = peer_state_event(payload, header)) {
        (void)co_await sender.send(std::move(*event));
    }
}

} // namespace qm::link
