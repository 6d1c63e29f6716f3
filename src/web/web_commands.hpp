// The web server's own commands and the feed commands every fed server takes (the web server and the
// sharing client); the web server's name, how each command waits in the network manager's queue, and the
// posters that send them.
#pragma once

#include "messages/service_command.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::web {

inline constexpr std::string_view kService = "web server";

// --- the web server ---

struct StartWebServer
{
    std::uint16_t port = 0;
    bool operator==(const StartWebServer&) const = default;
};

struct StopWebServer
{
    bool operator==(const StopWebServer&) const = default;
};

struct SetWebViewerMode
{
    std::uint8_t mode = 0;
    bool operator==(const SetWebViewerMode&) const = default;
};

// An encoded chat datagram for the web viewer's feed.
struct WebChat
{
    std::vector<std::uint8_t> datagram;
    bool operator==(const WebChat&) const = default;
};

using WebServerCommand = std::variant<StartWebServer, StopWebServer, SetWebViewerMode, WebChat>;

// --- the feeds of the fed servers ---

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

// One level byte per viewer deck up to the deck count.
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

using FeedCommand =
    std::variant<LiveTimecode, FeedText, DeckTimecode, FaderLevels, DeckTitles, LiveTrackTexts>;

// --- how they wait in the manager's queue ---

// A stop always goes in; a chat datagram is dropped when the network thread falls behind; the start and
// the mode are kept.
inline QueueAdmission web_server_admission(const WebServerCommand& command)
{
    if (std::holds_alternative<StopWebServer>(command)) {
        return QueueAdmission::always;
    }
    return std::holds_alternative<WebChat>(command) ? QueueAdmission::droppable : QueueAdmission::essential;
}

// Every feed command is sent again (or replaced) soon: dropped when the network thread falls behind.
inline QueueAdmission feed_admission(const FeedCommand&)
{
    return QueueAdmission::droppable;
}

// --- posters ---

using WebServerPoster = ServiceCommandPoster<WebServerCommand>;
using FeedPoster = ServiceCommandPoster<FeedCommand>;

inline std::shared_ptr<WebServerPoster> make_web_server_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<WebServerPoster>(std::move(network), std::string(kService),
                                             &web_server_admission);
}

// The feed commands for the fed server registered as `service` (the web server or the sharing client).
inline std::shared_ptr<FeedPoster> make_feed_poster(std::shared_ptr<NetCommandSender> network,
                                                    std::string_view service)
{
    return std::make_shared<FeedPoster>(std::move(network), std::string(service), &feed_admission);
}

// A chat datagram for the web viewer's feed. False when the network thread has ended; the datagram is
// then dropped. Thread-safe: yes.
inline bool post_web_chat(NetCommandSender& network, std::vector<std::uint8_t> datagram)
{
    return !post_to_service<WebServerCommand>(network, kService, WebChat{std::move(datagram)},
                                              &web_server_admission);
}

} // namespace qm::web
