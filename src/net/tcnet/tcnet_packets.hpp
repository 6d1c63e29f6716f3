// TCNet packets the master node sends, built byte for byte (no sockets).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qm::tcnet {

inline constexpr std::uint16_t kNodeId = 0xFF55;
inline constexpr std::uint16_t kBroadcastPort = 60000;
inline constexpr std::uint16_t kTimePort = 60001;
inline constexpr std::uint16_t kDataPort = 60002;
inline constexpr std::uint16_t kUnicastOptInPort = 60009;
inline constexpr std::uint16_t kListenerPort = 65100;

inline constexpr std::uint8_t kOptIn = 2;
inline constexpr std::uint8_t kStatus = 5;
inline constexpr std::uint8_t kRequest = 20;
inline constexpr std::uint8_t kRegistration = 30;
inline constexpr std::uint8_t kData = 200;
inline constexpr std::uint8_t kTime = 254;

inline constexpr std::uint8_t kMetricsData = 2;
inline constexpr std::uint8_t kMetadataData = 4;
inline constexpr std::uint8_t kMixerData = 150;

inline constexpr std::uint8_t kStateIdle = 0;
inline constexpr std::uint8_t kStatePlaying = 3;
inline constexpr std::uint8_t kStatePaused = 5;

inline constexpr std::uint32_t kNominalSpeed = 32768;
// The master record's layer: it follows the live deck.
inline constexpr std::uint8_t kMasterLayer = 7;

// One TCNet layer as the node keeps it.
struct TcnetLayer
{
    std::string artist;
    std::string title;
    double bpm = 0.0;
    std::uint32_t position = 0; // ms
    std::uint32_t length = 0;   // ms
    std::uint32_t track_id = 0;
    std::uint32_t speed = kNominalSpeed;
    std::uint32_t last_position = 0;
    std::uint8_t beat = 0;
    std::uint8_t state = kStateIdle;
    std::uint8_t unchanged_count = 0;

    bool active() const { return bpm > 0.0 || !title.empty(); }
};

// The mixer levels the node pushes to its slaves.
struct TcnetMixer
{
    bool changed = false;
    std::array<std::uint8_t, 4> channels{};
    std::uint8_t crossfader = 127;
    std::uint8_t master = 255;
};

// What every header carries besides the message type: the sequence number taken for this packet and the
// microseconds within the wall clock's current second.
struct PacketStamp
{
    std::uint8_t sequence = 0;
    std::uint32_t timestamp = 0;
};

// The node's count and listener port as OptIN and Status announce them.
struct NodeAnnounce
{
    std::uint16_t node_count = 1;
    std::uint16_t listener_port = kListenerPort;
};

// Microseconds within the current second; 0 before 1970. Thread-safe: yes (pure), like every builder here.
std::uint32_t tcnet_timestamp(std::chrono::system_clock::time_point wall);

using OptInPacket = std::array<std::uint8_t, 68>;
using StatusPacket = std::array<std::uint8_t, 300>;
using TimePacket = std::array<std::uint8_t, 154>;
using MetricsPacket = std::array<std::uint8_t, 122>;
using MetadataPacket = std::array<std::uint8_t, 548>;
using MixerPacket = std::array<std::uint8_t, 270>;

// Layers 1 to 6 and the master record (layer 7).
struct LayerView
{
    std::span<const TcnetLayer, 6> layers;
    const TcnetLayer& master;
};

OptInPacket build_tcnet_optin_packet(PacketStamp stamp, NodeAnnounce node, std::uint16_t uptime_s);
StatusPacket build_tcnet_status_packet(PacketStamp stamp, NodeAnnounce node, LayerView view);
TimePacket build_tcnet_time_packet(PacketStamp stamp, LayerView view);
MetricsPacket build_tcnet_metrics_packet(PacketStamp stamp, std::uint8_t layer_number,
                                         const TcnetLayer& layer);
MetadataPacket build_tcnet_metadata_packet(PacketStamp stamp, std::uint8_t layer_number,
                                           const TcnetLayer& layer);
MixerPacket build_tcnet_mixer_packet(PacketStamp stamp, const TcnetMixer& mixer);

} // namespace qm::tcnet
