// The feed's network commands: the feed listener's start and stop, the feed group's sends (with the
// helpers that post one), and the service names they go to.
#pragma once

#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::brv {

inline constexpr std::string_view kFeedListenerService = "feed listener";
inline constexpr std::string_view kFeedGroupService = "feed group senders";

// How the feed listener treats the feed group.
enum class MulticastMode : std::uint8_t
{
    Off = 0,
    Listen = 1,
    Broadcast = 2,
};

// "Off", "Listen" or "Broadcast".
std::string_view multicast_mode_text(MulticastMode mode);

struct StartBrvListener
{
    MulticastMode mode = MulticastMode::Off;
    std::uint16_t port = 0;
    std::string address;
    bool operator==(const StartBrvListener&) const = default;
};

struct StopBrvListener
{
    bool operator==(const StopBrvListener&) const = default;
};

using FeedListenerCommand = std::variant<StartBrvListener, StopBrvListener>;

// One datagram from the manager's send socket: to group:port when a group is given, else to host:port.
struct SendUdp
{
    std::uint16_t port = 0;
    std::optional<std::string> group;
    std::string host;
    std::vector<std::uint8_t> payload;
    bool operator==(const SendUdp&) const = default;
};

// The cached waveform of the track key, in chunks to address:port.
struct SendCachedWaveform
{
    std::uint16_t port = 0;
    std::string address;
    std::string hash;
    bool operator==(const SendCachedWaveform&) const = default;
};

struct SendLeaderPacket
{
    std::uint8_t live_deck = 0;
    double position = 0.0;
    std::string project;
    bool operator==(const SendLeaderPacket&) const = default;
};

using FeedGroupCommand = std::variant<SendUdp, SendCachedWaveform, SendLeaderPacket>;

// A stop always goes in; a start waits like any setting.
inline QueueAdmission feed_listener_admission(const FeedListenerCommand& command)
{
    return std::holds_alternative<StopBrvListener>(command) ? QueueAdmission::always
                                                            : QueueAdmission::essential;
}

// Every send is replaced by the next one the feed or the operator causes.
inline QueueAdmission feed_group_admission(const FeedGroupCommand&)
{
    return QueueAdmission::droppable;
}

using FeedGroupPoster = ServiceCommandPoster<FeedGroupCommand>;

inline std::shared_ptr<FeedGroupPoster> make_feed_group_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<FeedGroupPoster>(std::move(network), std::string(kFeedGroupService),
                                             &feed_group_admission);
}

// The port chat datagrams go to, whatever the feed port setting.
inline constexpr std::uint16_t kChatPort = 3650;

// One datagram through the feed group's senders. False when the network thread has ended or is too far
// behind; the send is then dropped. Thread-safe: yes.
inline bool post_udp(NetCommandSender& network, SendUdp send)
{
    return !post_to_service<FeedGroupCommand>(network, kFeedGroupService, std::move(send),
                                              &feed_group_admission);
}

// A waveform request [0x03, deck] to host:port. Thread-safe: yes.
inline bool post_net_udp_packet(NetCommandSender& network, std::string_view host, std::uint16_t port,
                                std::uint8_t deck)
{
    return post_udp(network, SendUdp{port, std::nullopt, std::string(host), {0x03, deck}});
}

// A chat datagram to port 3650: to the group when one is given (the host text is then left empty), else
// to the host. Thread-safe: yes.
inline bool post_chat_multicast(NetCommandSender& network, std::string_view host,
                                std::vector<std::uint8_t> datagram, std::optional<std::string> group)
{
    std::string to = group ? std::string() : std::string(host);
    return post_udp(network, SendUdp{kChatPort, std::move(group), std::move(to), std::move(datagram)});
}

} // namespace qm::brv
