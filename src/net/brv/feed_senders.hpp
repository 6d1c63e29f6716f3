// The feed-group senders: plain UDP sends, cached waveforms in paced chunks and leader packets.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "io/clock.hpp"
#include "io/stop.hpp"
#include "io/udp_socket.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::brv {

// Leader packets go to the feed group on this port, whatever the feed port setting.
inline constexpr std::uint16_t kLeaderPort = 3650;
inline constexpr std::size_t kWaveformChunkSize = 1200;
inline constexpr std::chrono::milliseconds kWaveformChunkPacing{8};

// The Hash field for a track key: its 32 characters when it is exactly 32 bytes long, else zeros.
feed::TrackKey hash_field_of(std::string_view track_key);

// True for the 32 lower-case hexadecimal characters that name a cache file.
bool is_track_key(std::string_view text);

// Kind byte 5 followed by the packet's MessagePack encoding.
Result<feed::Bytes> encode_data_datagram(const feed::BrvDataPacket& packet);

// The BRV listener's receive buffer: 65,536 zero bytes (length and capacity).
std::vector<std::uint8_t> new_recv_buffer_64k();

// One datagram to group:port when a group is given, else to host:port. Failures are logged.
boost::asio::awaitable<void> send_udp_task(feed::Bytes payload, std::string host,
                                           std::optional<std::string> group, std::uint16_t port,
                                           io::SharedUdpSocket socket);

// The cached waveform file of `track_key`, as an encoded WaveformData cut into 1200-byte data
// datagrams, each sent `kWaveformChunkPacing` after the previous step on `clock`.
boost::asio::awaitable<void> send_waveform_task(std::string track_key, feed::Bytes file,
                                                std::string requester, std::uint16_t port,
                                                io::SharedUdpSocket socket, io::Clock& clock);

// The leader packet (live deck, position, project) to 239.0.0.1:3650.
boost::asio::awaitable<void> send_leader_packet_task(std::uint8_t live_deck, double position,
                                                     std::string project, io::SharedUdpSocket socket);

} // namespace qm::brv
