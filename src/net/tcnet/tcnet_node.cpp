// The TCNet master node's ticks, slave registry, requests and layer updates.
#include "net/tcnet/tcnet_node.hpp"

#include "logging/net_log.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::tcnet {

namespace {

std::uint16_t read_u16(std::span<const std::uint8_t> d, std::size_t offset)
{
    return static_cast<std::uint16_t>(d[offset] | (d[offset + 1] << 8U));
}

bool has_magic(std::span<const std::uint8_t> d)
{
    return d.size() >= 8 && d[4] == 'T' && d[5] == 'C' && d[6] == 'N';
}

std::array<std::uint8_t, 8> node_name_of(std::span<const std::uint8_t> d)
{
    std::array<std::uint8_t, 8> name{};
    std::copy_n(d.begin() + 8, name.size(), name.begin());
    return name;
}

std::uint32_t milliseconds_u32(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0)) {
        return 0; // also NaN
    }
    return ms >= 4294967295.0 ? 4294967295U : static_cast<std::uint32_t>(ms);
}

std::uint32_t speed_of(double pitch)
{
    if (!std::isfinite(pitch) || pitch <= 0.0) {
        return kNominalSpeed;
    }
    const double speed = std::round(pitch * 32768.0);
    return speed >= 4294967295.0 ? 4294967295U : static_cast<std::uint32_t>(speed);
}

std::uint8_t level_of(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0);
}

void apply_values(const update::LayerValues& u, TcnetLayer& r)
{
    const std::uint32_t p = milliseconds_u32(u.position);
    std::uint8_t state = kStatePlaying;
    if (p == r.last_position) {
        if (r.unchanged_count < 255) {
            ++r.unchanged_count;
        }
        state = r.unchanged_count >= 10 ? kStatePaused : kStatePlaying;
    } else {
        r.unchanged_count = 0;
    }
    r.last_position = p;
    r.position = p;
    r.length = milliseconds_u32(u.length);
    r.bpm = u.bpm;
    r.speed = speed_of(u.pitch);
    r.beat = u.beat;
    r.state = u.bpm > 0.0 ? state : kStateIdle;
}

// The fields layer 7 takes from the live layer on every frame.
void follow_timing(TcnetLayer& master, const TcnetLayer& live)
{
    master.bpm = live.bpm;
    master.position = live.position;
    master.length = live.length;
    master.beat = live.beat;
    master.state = live.state;
    master.speed = live.speed;
}

} // namespace

bool is_tcnet_loopback(std::string_view bind_address)
{
    if (bind_address.size() > 15) {
        return false;
    }
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(std::string(bind_address), ec);
    return !ec && (address.to_uint() >> 24U) == 127U;
}

TcnetSlave* TcnetSlaves::find(const asio::ip::address& address)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const TcnetSlave& s) { return s.address == address; });
    return it == list.end() ? nullptr : &*it;
}

bool TcnetSlaves::append(TcnetSlave slave)
{
    if (list.size() >= kMaxSlaves) {
        if (!std::exchange(full_warned, true)) {
            log::net_log().warn("TCNet: ignoring slave at {}: already {} slaves", slave.address.to_string(),
                                kMaxSlaves);
        }
        return false;
    }
    full_warned = false;
    list.push_back(std::move(slave));
    return true;
}

void register_tcnet_slave(TcnetSlaves& slaves, std::span<const std::uint8_t> datagram,
                          const asio::ip::address& sender, MonotonicTime now)
{
    if (datagram.size() < 28 || !has_magic(datagram) || datagram[7] != kOptIn ||
        (datagram[17] != 4 && datagram[17] != 1)) {
        return;
    }
    const std::uint16_t port = read_u16(datagram, 26);
    if (TcnetSlave* known = slaves.find(sender)) {
        known->listener_port = port;
        known->last_seen = now;
        return;
    }
    if (slaves.list.size() < kMaxSlaves) {
        log::net_log().info("TCNet: discovered slave at {}:{}", sender.to_string(), port);
    }
    (void)slaves.append(TcnetSlave{now, node_name_of(datagram), port, sender});
}

void apply_tcnet_layer_update(const TcnetUpdate& update, std::span<TcnetLayer, 6> layers,
                              std::optional<std::size_t>& live_layer, TcnetMixer& mixer)
{
    if (const auto* u = std::get_if<update::LayerValues>(&update)) {
        if (u->layer >= 1 && u->layer <= 6) {
            apply_values(*u, layers[u->layer - 1U]);
        }
    } else if (const auto* t = std::get_if<update::LayerTexts>(&update)) {
        if (t->layer >= 1 && t->layer <= 6) {
            layers[t->layer - 1U].artist = t->artist;
            layers[t->layer - 1U].title = t->title;
        }
    } else if (const auto* l = std::get_if<update::LiveLayer>(&update)) {
        if (l->deck >= 1 && l->deck <= 6) {
            live_layer = l->deck - 1U;
        }
    } else if (const auto* m = std::get_if<update::Mixer>(&update)) {
        std::array<std::uint8_t, 4> channels{};
        for (std::size_t i = 0; i < channels.size(); ++i) {
            channels[i] = level_of(m->channels[i]);
        }
        const std::uint8_t crossfader = level_of(m->crossfader);
        if (channels != mixer.channels || crossfader != mixer.crossfader) {
            mixer.channels = channels;
            mixer.crossfader = crossfader;
            mixer.changed = true;
        }
    }
}

TcnetNodeState::TcnetNodeState(std::string_view bind_address, MonotonicTime start, WallClock wall,
                               TcnetUpdateQueue& updates)
    : wall_(std::move(wall)), updates_(updates), start_(start), loopback_(is_tcnet_loopback(bind_address)),
      broadcast_target_(loopback_ ? asio::ip::address(asio::ip::address_v4::loopback())
                                  : asio::ip::address(asio::ip::address_v4::broadcast()))
{
}

PacketStamp TcnetNodeState::next_stamp()
{
    return PacketStamp{sequence_++, tcnet_timestamp(wall_())};
}

void TcnetNodeState::drain()
{
    for (const TcnetUpdate& update : updates_.take_all()) {
        apply_tcnet_layer_update(update, layers_, live_layer_, mixer_);
    }
}

void TcnetNodeState::send_to_slaves(Outgoing& out, SocketRole from, std::span<const std::uint8_t> bytes) const
{
    for (const TcnetSlave& slave : slaves_.list) {
        out.push_back(
            {from, udp::endpoint(slave.address, slave.listener_port), {bytes.begin(), bytes.end()}});
    }
}

void TcnetNodeState::send_mixer(Outgoing& out)
{
    if (!mixer_.changed) {
        return;
    }
    const MixerPacket packet = build_tcnet_mixer_packet(next_stamp(), mixer_);
    send_to_slaves(out, SocketRole::data, packet);
    mixer_.changed = false;
}

void TcnetNodeState::send_layer(Outgoing& out, std::uint8_t layer_number, const TcnetLayer& record)
{
    const MetadataPacket metadata = build_tcnet_metadata_packet(next_stamp(), layer_number, record);
    const MetricsPacket metrics = build_tcnet_metrics_packet(next_stamp(), layer_number, record);
    for (const TcnetSlave& slave : slaves_.list) {
        const udp::endpoint to(slave.address, slave.listener_port);
        out.push_back({SocketRole::data, to, {metadata.begin(), metadata.end()}});
        out.push_back({SocketRole::data, to, {metrics.begin(), metrics.end()}});
    }
    const StatusPacket status = build_tcnet_status_packet(next_stamp(), announce(), view());
    out.push_back({SocketRole::broadcast,
                   udp::endpoint(broadcast_target_, kBroadcastPort),
                   {status.begin(), status.end()}});
}

Outgoing TcnetNodeState::on_frame_tick(MonotonicTime now)
{
    (void)now;
    Outgoing out;
    drain();
    if (live_layer_) {
        follow_timing(master_, layers_[*live_layer_]);
    }
    const TimePacket time = build_tcnet_time_packet(next_stamp(), view());
    out.push_back(
        {SocketRole::time, udp::endpoint(broadcast_target_, kTimePort), {time.begin(), time.end()}});
    send_mixer(out);
    return out;
}

Outgoing TcnetNodeState::on_second_tick(MonotonicTime now)
{
    Outgoing out;
    drain();
    std::erase_if(slaves_.list, [now](const TcnetSlave& s) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - s.last_seen).count() >= 5;
    });
    node_count_ = static_cast<std::uint16_t>(slaves_.list.size() + 1);

    const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    const auto uptime_s = static_cast<std::uint16_t>(std::max<std::int64_t>(uptime, 0) % 43200);
    const OptInPacket optin = build_tcnet_optin_packet(next_stamp(), announce(), uptime_s);
    out.push_back({SocketRole::broadcast,
                   udp::endpoint(broadcast_target_, kBroadcastPort),
                   {optin.begin(), optin.end()}});
    for (const TcnetSlave& slave : slaves_.list) {
        const OptInPacket own = build_tcnet_optin_packet(next_stamp(), announce(), uptime_s);
        out.push_back({SocketRole::unicast_optin,
                       udp::endpoint(slave.address, slave.listener_port),
                       {own.begin(), own.end()}});
    }

    drain();
    master_ = TcnetLayer{};
    if (live_layer_) {
        const TcnetLayer& live = layers_[*live_layer_];
        follow_timing(master_, live);
        master_.artist = live.artist;
        master_.title = live.title;
        master_.track_id = live.track_id;
    }
    const StatusPacket status = build_tcnet_status_packet(next_stamp(), announce(), view());
    out.push_back({SocketRole::broadcast,
                   udp::endpoint(broadcast_target_, kBroadcastPort),
                   {status.begin(), status.end()}});
    for (std::uint8_t n = 1; n <= 4; ++n) {
        if (layers_[n - 1U].active()) {
            send_layer(out, n, layers_[n - 1U]);
        }
    }
    if (master_.bpm > 0.0) {
        send_layer(out, kMasterLayer, master_);
    }
    send_mixer(out);
    return out;
}

void TcnetNodeState::on_discovery_datagram(std::span<const std::uint8_t> datagram,
                                           const asio::ip::address& sender, MonotonicTime now)
{
    register_tcnet_slave(slaves_, datagram, sender, now);
}

Outgoing TcnetNodeState::on_listener_datagram(std::span<const std::uint8_t> datagram,
                                              const asio::ip::address& sender, MonotonicTime now)
{
    Outgoing out;
    if (!has_magic(datagram)) {
        return out;
    }
    register_tcnet_slave(slaves_, datagram, sender, now);
    const std::uint8_t type = datagram[7];
    if (type == kRegistration && datagram.size() >= 42 && read_u16(datagram, 40) == 0xABC) {
        if (TcnetSlave* known = slaves_.find(sender)) {
            known->last_seen = now;
            return out;
        }
        const std::uint16_t port = datagram.size() >= 46 ? read_u16(datagram, 44) : 0;
        if (port != 0) {
            (void)slaves_.append(TcnetSlave{now, node_name_of(datagram), port, sender});
        }
        return out;
    }
    if (type != kRequest || datagram.size() < 26) {
        return out;
    }
    const std::uint8_t data_type = datagram[24];
    const std::uint8_t layer = datagram[25];
    const TcnetSlave* slave = slaves_.find(sender);
    if (slave == nullptr || layer < 1 || layer > 8 ||
        (data_type != kMetricsData && data_type != kMetadataData)) {
        return out;
    }
    const TcnetLayer fresh;
    const TcnetLayer& record = layer <= 4 ? layers_[layer - 1U] : fresh;
    const udp::endpoint to(slave->address, slave->listener_port);
    if (data_type == kMetricsData) {
        const MetricsPacket p = build_tcnet_metrics_packet(next_stamp(), layer, record);
        out.push_back({SocketRole::data, to, {p.begin(), p.end()}});
    } else {
        const MetadataPacket p = build_tcnet_metadata_packet(next_stamp(), layer, record);
        out.push_back({SocketRole::data, to, {p.begin(), p.end()}});
    }
    return out;
}

} // namespace qm::tcnet
