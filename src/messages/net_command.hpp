// NetCommand: a command to the network manager on the network thread.
#pragma once

#include "messages/osc_packet.hpp"
#include "messages/sacn_command.hpp"

#include "messages/queue_policy.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

// How the BRV listener treats the feed group.
enum class MulticastMode : std::uint8_t
{
    Off = 0,
    Listen = 1,
    Broadcast = 2,
};

// "Off", "Listen" or "Broadcast".
std::string_view multicast_mode_text(MulticastMode mode);

namespace net_command {

// --- long-running listeners and services ---

struct StartBrvListener
{
    MulticastMode mode = MulticastMode::Off;
    std::uint16_t port = 0;
    std::string address;
    bool operator==(const StartBrvListener&) const = default;
};

struct StartOscListener
{
    std::uint16_t port = 0;
    std::string address;
    bool operator==(const StartOscListener&) const = default;
};

struct StartArtnetListener
{
    std::uint16_t subnet = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    std::string address;
    bool operator==(const StartArtnetListener&) const = default;
};

struct StartSacnListener
{
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    std::string address;
    bool operator==(const StartSacnListener&) const = default;
};

// --- one-shot sends ---

// To group:port when a group is given, else to host:port.
struct SendUdp
{
    std::uint16_t port = 0;
    std::optional<std::string> group;
    std::string host;
    std::vector<std::uint8_t> payload;
    bool operator==(const SendUdp&) const = default;
};

// To the configured OSC target.
struct SendOsc
{
    OscPacket packet;
    bool operator==(const SendOsc&) const = default;
};

struct SendOscTo
{
    std::uint16_t port = 0;
    OscPacket packet;
    std::string host;
    bool operator==(const SendOscTo&) const = default;
};

struct SendArtTimecode
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    double fps = 0.0;
    bool operator==(const SendArtTimecode&) const = default;
};

struct SendArtDmx
{
    std::uint8_t value = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    bool operator==(const SendArtDmx&) const = default;
};

// Forwarded unchanged to the sACN sender.
struct Sacn
{
    SacnCommand command;
    bool operator==(const Sacn&) const = default;
};

struct StartWebServer
{
    std::uint16_t port = 0;
    bool operator==(const StartWebServer&) const = default;
};

struct StopWebServer
{
    bool operator==(const StopWebServer&) const = default;
};

struct StartSkerrowlane
{
    bool regenerate = false;
    bool operator==(const StartSkerrowlane&) const = default;
};

struct StopSkerrowlane
{
    bool operator==(const StopSkerrowlane&) const = default;
};

// --- web viewer and sharing feeds ---

struct LiveTimecode
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    double fps = 0.0;
    bool operator==(const LiveTimecode&) const = default;
};

struct FeedText
{
    std::string text;
    std::uint32_t number = 0;
    std::uint8_t flag = 0;
    bool operator==(const FeedText&) const = default;
};

// An encoded chat datagram for the web viewer's feed.
struct WebChat
{
    std::vector<std::uint8_t> datagram;
    bool operator==(const WebChat&) const = default;
};

struct DeckTimecode
{
    std::uint8_t deck = 0; // 1-based
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    float fps = 0.0F;
    double elapsed = 0.0;
    double remaining = 0.0;
    std::string title;
    bool operator==(const DeckTimecode&) const = default;
};

struct SetWebViewerMode
{
    std::uint8_t mode = 0;
    bool operator==(const SetWebViewerMode&) const = default;
};

struct SetSkerrowlaneMode
{
    std::uint8_t mode = 0;
    bool operator==(const SetSkerrowlaneMode&) const = default;
};

struct SetSkerrowlaneRole
{
    std::uint8_t role = 0;
    bool operator==(const SetSkerrowlaneRole&) const = default;
};

struct FaderLevels
{
    std::vector<std::uint8_t> levels;
    bool operator==(const FaderLevels&) const = default;
};

// Viewer decks 1 to 6; empty for a deck without a title.
struct DeckTitles
{
    std::array<std::string, 6> titles;
    bool operator==(const DeckTitles&) const = default;
};

struct LiveTrackTexts
{
    std::string first;
    std::string second;
    bool operator==(const LiveTrackTexts&) const = default;
};

// --- show-control output settings ---

struct SetOscTarget
{
    std::uint16_t port = 0;
    std::string host;
    bool operator==(const SetOscTarget&) const = default;
};

struct SetArtnetBindAddress
{
    std::string address;
    bool operator==(const SetArtnetBindAddress&) const = default;
};

struct SetArtnetEnabled
{
    bool enabled = false;
    bool operator==(const SetArtnetEnabled&) const = default;
};

// --- Ableton Link and TCNet ---

struct StartLink
{
    bool operator==(const StartLink&) const = default;
};

struct StopLink
{
    bool operator==(const StopLink&) const = default;
};

struct LinkTempo
{
    double beat = 0.0;
    double bpm = 0.0;
    bool operator==(const LinkTempo&) const = default;
};

struct StartTcnet
{
    std::string bind_address;
    bool operator==(const StartTcnet&) const = default;
};

struct StopTcnet
{
    bool operator==(const StopTcnet&) const = default;
};

// --- listener stops and the end of the manager ---

struct StopBrvListener
{
    bool operator==(const StopBrvListener&) const = default;
};

struct StopOscListener
{
    bool operator==(const StopOscListener&) const = default;
};

struct StopArtnetListener
{
    bool operator==(const StopArtnetListener&) const = default;
};

struct StopSacnListener
{
    bool operator==(const StopSacnListener&) const = default;
};

struct Shutdown
{
    bool operator==(const Shutdown&) const = default;
};

// --- feed-group senders ---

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

// --- grandMA3 ---

struct SetMa3Command
{
    std::string template_text; // the command line with the placeholder "$BPM"
    bool operator==(const SetMa3Command&) const = default;
};

struct Ma3Bpm
{
    double bpm = 0.0;
    bool operator==(const Ma3Bpm&) const = default;
};

struct SetMa3Target
{
    std::uint16_t port = 0;
    std::string host;
    bool operator==(const SetMa3Target&) const = default;
};

struct SetMa3Address
{
    std::string address;
    bool operator==(const SetMa3Address&) const = default;
};

struct SetMa3Enabled
{
    bool enabled = false;
    bool operator==(const SetMa3Enabled&) const = default;
};

// --- feedback and remote support ---

struct SubmitFeedback
{
    std::string message;
    std::string email; // possibly empty
    bool operator==(const SubmitFeedback&) const = default;
};

struct ResendSavedFeedback
{
    bool operator==(const ResendSavedFeedback&) const = default;
};

struct DownloadSupportClient
{
    bool operator==(const DownloadSupportClient&) const = default;
};

// --- a registered service's own commands ---

// The payload of a command in a service's own type (see net/manager/net_service.hpp).
class ServiceCommandBody
{
  public:
    virtual ~ServiceCommandBody() = default;
    virtual bool equals(const ServiceCommandBody& other) const = 0;
};

// A command to the network service registered under `service`, handled in arrival order with the rest.
struct ToService
{
    std::string service;
    std::shared_ptr<const ServiceCommandBody> body;
    bool operator==(const ToService& other) const
    {
        return service == other.service &&
               (body == other.body || (body && other.body && body->equals(*other.body)));
    }
};

} // namespace net_command

using NetCommand = std::variant<
    net_command::StartBrvListener, net_command::StartOscListener, net_command::StartArtnetListener,
    net_command::StartSacnListener, net_command::SendUdp, net_command::SendOsc, net_command::SendOscTo,
    net_command::SendArtTimecode, net_command::SendArtDmx, net_command::Sacn, net_command::StartWebServer,
    net_command::StopWebServer, net_command::StartSkerrowlane, net_command::StopSkerrowlane,
    net_command::LiveTimecode, net_command::FeedText, net_command::WebChat, net_command::DeckTimecode,
    net_command::SetWebViewerMode, net_command::SetSkerrowlaneMode, net_command::SetSkerrowlaneRole,
    net_command::FaderLevels, net_command::DeckTitles, net_command::LiveTrackTexts, net_command::SetOscTarget,
    net_command::SetArtnetBindAddress, net_command::SetArtnetEnabled, net_command::StartLink,
    net_command::StopLink, net_command::LinkTempo, net_command::StartTcnet, net_command::StopTcnet,
    net_command::StopBrvListener, net_command::StopOscListener, net_command::StopArtnetListener,
    net_command::StopSacnListener, net_command::Shutdown, net_command::SendCachedWaveform,
    net_command::SendLeaderPacket, net_command::SetMa3Command, net_command::Ma3Bpm, net_command::SetMa3Target,
    net_command::SetMa3Address, net_command::SetMa3Enabled, net_command::SubmitFeedback,
    net_command::ResendSavedFeedback, net_command::DownloadSupportClient, net_command::ToService>;

// The network manager's queue. Per-frame and per-beat outputs (timecode, OSC, DMX, levels, tempo,
// leader packets, waveform replies) are dropped once the network thread is this far behind: the next
// frame replaces them. Settings, starts and the feedback the operator submits are kept; the stops and
// the shutdown always go in.
template <> struct QueuePolicy<NetCommand>
{
    static constexpr std::string_view name = "The network command queue";
    static constexpr std::size_t capacity = 8192;
    static constexpr std::size_t reserve = 1024;
    static QueueAdmission admission(const NetCommand& command);
};

} // namespace qm
