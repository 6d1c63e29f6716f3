// The TCNet master node's state: its ticks and datagram handlers return the datagrams to send (no sockets).
#pragma once

#include "net/tcnet/tcnet_packets.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::tcnet {

using MonotonicTime = std::chrono::steady_clock::time_point;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// More slaves are not taken: every one costs unicast packets on every tick.
inline constexpr std::size_t kMaxSlaves = 64;

struct TcnetSlave
{
    MonotonicTime last_seen;
    std::array<std::uint8_t, 8> node_name{};
    std::uint16_t listener_port = 0;
    boost::asio::ip::address address;
};

// The known slaves in order of discovery.
struct TcnetSlaves
{
    std::vector<TcnetSlave> list;
    bool full_warned = false; // one WARN per spell of refused slaves

    TcnetSlave* find(const boost::asio::ip::address& address);
    // False, with the WARN, when the list is full.
    bool append(TcnetSlave slave);
};

// The node's sockets, by what they send.
enum class SocketRole
{
    broadcast,
    time,
    data,
    unicast_optin
};

struct OutgoingDatagram
{
    SocketRole from;
    boost::asio::ip::udp::endpoint to;
    std::vector<std::uint8_t> bytes;
};

using Outgoing = std::vector<OutgoingDatagram>;

// True for a bind address of at most 15 characters that is a dotted IPv4 address in 127.0.0.0/8.
bool is_tcnet_loopback(std::string_view bind_address);

// Registers or refreshes the sender of an OptIN from a slave (node type 1 or 4). A new slave beyond
// kMaxSlaves is ignored with one WARN until the list has room again.
void register_tcnet_slave(TcnetSlaves& slaves, std::span<const std::uint8_t> datagram,
                          const boost::asio::ip::address& sender, MonotonicTime now);

// Applies one update to the six layer records, the live layer (index 0 to 5) and the mixer record.
void apply_tcnet_layer_update(const TcnetUpdate& update, std::span<TcnetLayer, 6> layers,
                              std::optional<std::size_t>& live_layer, TcnetMixer& mixer);

// Everything one node run keeps between events. Thread-safe: no (the network thread's node task).
class TcnetNodeState
{
  public:
    TcnetNodeState(std::string_view bind_address, MonotonicTime start, WallClock wall,
                   TcnetUpdateQueue& updates);

    bool loopback() const { return loopback_; }
    const boost::asio::ip::address& broadcast_target() const { return broadcast_target_; }
    void set_listener_port(std::uint16_t port) { listener_port_ = port; }

    Outgoing on_frame_tick(MonotonicTime now);  // every 20 ms
    Outgoing on_second_tick(MonotonicTime now); // every second
    void on_discovery_datagram(std::span<const std::uint8_t> datagram, const boost::asio::ip::address& sender,
                               MonotonicTime now);
    Outgoing on_listener_datagram(std::span<const std::uint8_t> datagram,
                                  const boost::asio::ip::address& sender, MonotonicTime now);

    const std::vector<TcnetSlave>& slaves() const { return slaves_.list; }
    std::span<const TcnetLayer, 6> layers() const { return layers_; }
    const TcnetLayer& master() const { return master_; }
    const TcnetMixer& mixer() const { return mixer_; }
    std::uint8_t sequence() const { return sequence_; }

  private:
    PacketStamp next_stamp();
    NodeAnnounce announce() const { return {node_count_, listener_port_}; }
    LayerView view() const { return {layers_, master_}; }
    void drain();
    void send_mixer(Outgoing& out);
    void send_layer(Outgoing& out, std::uint8_t layer_number, const TcnetLayer& record);
    void send_to_slaves(Outgoing& out, SocketRole from, std::span<const std::uint8_t> bytes) const;

    WallClock wall_;
    TcnetUpdateQueue& updates_;
    MonotonicTime start_;
    bool loopback_;
    boost::asio::ip::address broadcast_target_;
    std::uint16_t listener_port_ = kListenerPort;
    std::uint16_t node_count_ = 1;
    std::uint8_t sequence_ = 0;
    std::array<TcnetLayer, 6> layers_{};
    TcnetLayer master_;
    std::optional<std::size_t> live_layer_;
    TcnetMixer mixer_;
    TcnetSlaves slaves_;
};

} // namespace qm::tcnet
