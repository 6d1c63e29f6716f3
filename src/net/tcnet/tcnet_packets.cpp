// TCNet packet builders: the common header and the six packets of the master node.
#include "net/tcnet/tcnet_packets.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace qm::tcnet {

namespace {

constexpr std::string_view kNodeName = "VEZIVI84";
constexpr std::string_view kVendorName = "PIONEER DJ CORP";
constexpr std::string_view kDeviceName = "DOZIRORER ADIRAV";
constexpr std::string_view kLayerName = "CDJ-3000";
constexpr std::string_view kMixerName = "VED-EDAVUZ";
constexpr std::size_t kTextCodeUnits = 64;

void put_u16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<std::uint8_t>(value & 0xFFU);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8U);
}

void put_u32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<std::uint8_t>((value >> (8U * i)) & 0xFFU);
    }
}

void put_text(std::span<std::uint8_t> out, std::size_t offset, std::string_view text)
{
    std::memcpy(out.data() + offset, text.data(), text.size());
}

// The first 64 code points, zero-filled; a longer text is cut without a terminator.
void put_utf32(std::span<std::uint8_t> out, std::size_t offset, std::string_view text)
{
    const std::u32string points = utf8_code_points(text);
    const std::size_t count = std::min(points.size(), kTextCodeUnits);
    for (std::size_t i = 0; i < count; ++i) {
        put_u32(out, offset + 4 * i, static_cast<std::uint32_t>(points[i]));
    }
}

void put_header(std::span<std::uint8_t> out, std::uint8_t type, PacketStamp stamp)
{
    put_u16(out, 0, kNodeId);
    out[2] = 3;
    out[3] = 5;
    put_text(out, 4, "TCN");
    out[7] = type;
    put_text(out, 8, kNodeName);
    out[16] = stamp.sequence;
    out[17] = 2;
    put_u16(out, 18, 7);
    put_u32(out, 20, stamp.timestamp);
}

// The record behind layer index i (0 for layer 1); layers 5, 6 and 8 carry nothing.
const TcnetLayer* record_of(const LayerView& view, std::size_t i)
{
    if (i < 4) {
        return &view.layers[i];
    }
    return i == kMasterLayer - 1U ? &view.master : nullptr;
}

std::uint32_t clamp_to_u32(double value)
{
    if (!(value > 0.0)) {
        return 0;
    }
    return value >= 4294967295.0 ? 4294967295U : static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t tcnet_timestamp(std::chrono::system_clock::time_point wall)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch());
    if (since_epoch.count() < 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(since_epoch.count() % 1'000'000);
}

OptInPacket build_tcnet_optin_packet(PacketStamp stamp, NodeAnnounce node, std::uint16_t uptime_s)
{
    OptInPacket p{};
    put_header(p, kOptIn, stamp);
    put_u16(p, 24, node.node_count);
    put_u16(p, 26, node.listener_port);
    put_u16(p, 28, static_cast<std::uint16_t>(uptime_s % 43200U));
    put_text(p, 32, kVendorName);
    put_text(p, 48, kDeviceName);
    p[64] = 3;
    return p;
}

StatusPacket build_tcnet_status_packet(PacketStamp stamp, NodeAnnounce node, LayerView view)
{
    StatusPacket p{};
    put_header(p, kStatus, stamp);
    put_u16(p, 24, node.node_count);
    put_u16(p, 26, node.listener_port);
    for (std::size_t i = 0; i < 8; ++i) {
        const TcnetLayer* record = record_of(view, i);
        if (record == nullptr) {
            continue;
        }
        const bool master = i == kMasterLayer - 1U;
        const bool source = master ? record->bpm > 0.0 : record->active();
        p[34 + i] = source ? static_cast<std::uint8_t>(i + 1) : 0;
        p[42 + i] = record->state;
        std::uint32_t track_id = record->track_id;
        if (master && track_id == 0) {
            track_id = record->bpm > 0.0 ? 1 : 0;
        }
        put_u32(p, 50 + 4 * i, track_id);
        put_text(p, 172 + 16 * i, kLayerName);
    }
    p[83] = 30;
    put_text(p, 120, kDeviceName);
    return p;
}

TimePacket build_tcnet_time_packet(PacketStamp stamp, LayerView view)
{
    TimePacket p{};
    put_header(p, kTime, stamp);
    for (std::size_t i = 0; i < 8; ++i) {
        const TcnetLayer* record = record_of(view, i);
        if (record == nullptr) {
            continue;
        }
        put_u32(p, 24 + 4 * i, record->position);
        put_u32(p, 56 + 4 * i, record->length);
        p[88 + i] = record->beat;
        p[96 + i] = record->state;
    }
    p[105] = 30;
    return p;
}

MetricsPacket build_tcnet_metrics_packet(PacketStamp stamp, std::uint8_t layer_number,
                                         const TcnetLayer& layer)
{
    MetricsPacket p{};
    put_header(p, kData, stamp);
    p[24] = kMetricsData;
    p[25] = layer_number;
    p[27] = layer.state;
    p[29] = 2;
    p[31] = layer.beat;
    put_u32(p, 32, layer.length);
    put_u32(p, 36, layer.position);
    put_u32(p, 40, layer.speed);
    p[45] = 30;
    put_u32(p, 57, layer.beat);
    put_u32(p, 112, clamp_to_u32(layer.bpm * 100.0));
    put_u16(p, 116, 32768);
    put_u32(p, 118, layer.track_id == 0 ? 1 : layer.track_id);
    return p;
}

MetadataPacket build_tcnet_metadata_packet(PacketStamp stamp, std::uint8_t layer_number,
                                           const TcnetLayer& layer)
{
    MetadataPacket p{};
    put_header(p, kData, stamp);
    p[24] = kMetadataData;
    p[25] = layer_number;
    put_utf32(p, 29, layer.artist);
    put_utf32(p, 285, layer.title);
    put_u32(p, 543, layer.track_id == 0 ? 1 : layer.track_id);
    return p;
}

MixerPacket build_tcnet_mixer_packet(PacketStamp stamp, const TcnetMixer& mixer)
{
    MixerPacket p{};
    put_header(p, kData, stamp);
    p[24] = kMixerData;
    p[25] = 0;
    put_text(p, 29, kMixerName);
    p[62] = mixer.master;
    p[99] = mixer.crossfader;
    for (std::size_t i = 0; i < mixer.channels.size(); ++i) {
        p[127 + 24 * i] = mixer.channels[i];
    }
    return p;
}

} // namespace qm::tcnet
