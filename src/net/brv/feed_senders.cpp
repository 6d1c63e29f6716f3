// The feed-group senders.
#include "net/brv/feed_senders.hpp"
#include "io/udp_socket.hpp"

#include "feed/codec/brv_encode.hpp"
#include "io/socket_address.hpp"
#include "logging/net_log.hpp"
#include "net/brv/listen_plan.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::brv {

using log::net_log;

// Turns feed content into UDP datagrams and sends them from coroutines. Waveforms and leader
// packets are serialized first, then wrapped in a BrvDataPacket and given their kind byte by
// encode_data_datagram, while send_udp_task sends its payload exactly as given. The send tasks
// take their bytes and strings by value, so these stay alive in the coroutine frame across each
// await. Failures end up in the log and not with the caller. The clock is passed by reference and
// has to outlive the waveform task.
feed::TrackKey hash_field_of(std::string_view track_key)
{
    feed::TrackKey hash{};
    // The length test keeps the copy inside the fixed-size array. The characters are not checked,
    // so any 32 bytes are copied as they are.
    if (track_key.size() == hash.size()) {
        std::copy(track_key.begin(), track_key.end(), hash.begin());
    }
    return hash;
}

bool is_track_key(std::string_view text)
{
    // The ranges are compared directly, so the result does not depend on the locale, and 'A' to
    // 'F' are refused.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Result<feed::Bytes> encode_data_datagram(const feed::BrvDataPacket& packet)
{
    auto body = feed::encode_brv_data_packet(packet);
    if (!body) {
        return make_error(body.error());
    }
    feed::Bytes datagram;
    // One byte more than the body, for the kind in front: a 300-byte body gives a 301-byte
    // datagram.
    datagram.reserve(body->size() + 1);
    datagram.push_back(static_cast<std::uint8_t>(feed::BrvKind::data));
    datagram.insert(datagram.end(), body->begin(), body->end());
    return datagram;
}

std::vector<std::uint8_t> new_recv_buffer_64k()
{
    // The largest UDP payload over IPv4 is 65,507 bytes, so a received datagram is not cut short
    // by this size.
    return std::vector<std::uint8_t>(65536, 0);
}

asio::awaitable<void> send_udp_task(feed::Bytes payload, std::string host, std::optional<std::string> group,
                                    std::uint16_t port, io::SharedUdpSocket socket)
{
    const bool to_group = group.has_value();
    // Refers to one of the coroutine's own parameters, so it stays valid after the await below.
    const std::string& target_host = to_group ? *group : host;
    auto target = io::parse_socket_address(fmt::format("{}:{}", target_host, port));
    if (!target) {
        if (to_group) {
            net_log().error("Invalid multicast address {}: {}", target_host, target.error());
        } else {
            net_log().error("Invalid UDP target address {}: {}", target_host, target.error());
        }
        co_return;
    }
    const auto endpoint = *target;
    // as_tuple hands a send failure back as an error code; without it the failure would be thrown
    // out of the task.
    auto [error, sent] =
        co_await socket->async_send_to(asio::buffer(payload), endpoint, asio::as_tuple(asio::use_awaitable));
    if (error) {
        net_log().error("Failed to send UDP packet to {}: {}", io::endpoint_text(endpoint), error.message());
    }
}

asio::awaitable<void> send_waveform_task(std::string track_key, feed::Bytes file, std::string requester,
                                         std::uint16_t port, io::SharedUdpSocket socket, io::Clock& clock)
{
    const feed::TrackKey hash = hash_field_of(track_key);
    auto payload = feed::encode_waveform_data(feed::WaveformData{hash, std::move(file), false});
    if (!payload) {
        net_log().error("Failed to serialize waveform data for hash {}: {}", track_key, payload.error());
        co_return;
    }
    auto target = io::parse_socket_address(fmt::format("{}:{}", requester, port));
    if (!target) {
        net_log().error("Invalid UDP target address {}: {}", requester, target.error());
        co_return;
    }
    const auto endpoint = *target;
    const feed::Bytes& bytes = *payload;
    // Rounds up, so a short last chunk gets its own packet: 2500 bytes give (2500 + 1199) / 1200 =
    // 3 packets of 1200, 1200 and 100 bytes, and 2400 bytes give exactly 2.
    const std::size_t total_packets = (bytes.size() + kWaveformChunkSize - 1) / kWaveformChunkSize;
    for (std::size_t order = 0; order < total_packets; ++order) {
        const std::size_t begin = order * kWaveformChunkSize;
        const std::size_t end = std::min(bytes.size(), begin + kWaveformChunkSize);
        feed::BrvDataPacket packet;
        packet.type = "waveform";
        packet.hash = hash;
        // The size of the whole encoded message, repeated in each packet, not the size of this
        // chunk.
        packet.total = bytes.size();
        packet.order = static_cast<std::uint32_t>(order);
        packet.total_packets = static_cast<std::uint32_t>(total_packets);
        packet.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
        auto datagram = encode_data_datagram(packet);
        // The pause precedes every packet, the first included, so three packets take at least 24
        // ms.
        co_await clock.sleep_for(kWaveformChunkPacing);
        if (!datagram) {
            net_log().error("Failed to send waveform packet to {}: {}", requester, datagram.error());
            // A chunk that fails is skipped and the rest still go out under their own order
            // numbers.
            continue;
        }
        // The buffer is just a view of this iteration's datagram, so the send has to be awaited
        // before the loop moves on.
        auto [error, sent] = co_await socket->async_send_to(asio::buffer(*datagram), endpoint,
                                                            asio::as_tuple(asio::use_awaitable));
        if (error) {
            net_log().error("Failed to send waveform packet to {}: {}", requester, error.message());
        }
    }
}

asio::awaitable<void> send_leader_packet_task(std::uint8_t live_deck, double position, std::string project,
                                              io::SharedUdpSocket socket)
{
    auto payload =
        feed::encode_leader_packet(feed::BrvLeaderPayload{live_deck, position, std::move(project)});
    if (!payload) {
        net_log().error("Failed to serialize leader data for deck {}: {}", live_deck, payload.error());
        co_return;
    }
    feed::BrvDataPacket packet;
    packet.type = "leader";
    // Read before the payload is moved into the packet below, since its size is unspecified after
    // the move.
    packet.total = payload->size();
    packet.order = 0;
    packet.total_packets = 1;
    packet.data = std::move(*payload);
    auto datagram = encode_data_datagram(packet);
    if (!datagram) {
        net_log().error("Failed to serialize leader data for deck {}: {}", live_deck, datagram.error());
        co_return;
    }
    const udp::endpoint group(kFeedGroup, kLeaderPort);
    auto [error, sent] =
        co_await socket->async_send_to(asio::buffer(*datagram), group, asio::as_tuple(asio::use_awaitable));
    if (error) {
        net_log().error("Failed to send leader data packet for deck {}: {}", live_deck, error.message());
    }
}

} // namespace qm::brv
