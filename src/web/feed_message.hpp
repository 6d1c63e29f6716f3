// FeedMessage: what the web server's and the sharing client's services forward into their feeds, and
// the mode cells those servers read.
#pragma once

#include "web/web_commands.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qm::web {

// A mode cell (web viewer mode, sharing mode and role): 0 or 1, read by the server it configures.
using ModeCell = std::shared_ptr<std::atomic<std::uint8_t>>;

namespace feed_message {

struct LiveTimecode
{ // kind 0
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    float fps = 0.0F;
    bool operator==(const LiveTimecode&) const = default;
};

struct Text
{ // kind 1
    std::string text;
    std::uint32_t number = 0;
    std::uint8_t flag = 0;
    bool operator==(const Text&) const = default;
};

struct ChatDatagram
{ // kind 2
    std::vector<std::uint8_t> datagram;
    bool operator==(const ChatDatagram&) const = default;
};

// kind 3: forwarded as the processing thread's listener sent it.
using DeckTimecode = web::DeckTimecode;

struct Mode
{ // kind 4: 0 Big Display, 1 Deck Grid
    std::uint8_t mode = 0;
    bool operator==(const Mode&) const = default;
};

struct LiveTrackTexts
{ // kind 5
    std::string first;
    std::string second;
    bool operator==(const LiveTrackTexts&) const = default;
};

} // namespace feed_message

using FeedMessage =
    std::variant<feed_message::LiveTimecode, feed_message::Text, feed_message::ChatDatagram,
                 feed_message::DeckTimecode, feed_message::Mode, feed_message::LiveTrackTexts>;

// The web viewer feed holds any number of messages; the sharing feed drops beyond this many.
inline constexpr std::size_t kSharingFeedCapacity = 256;

// Viewer decks 1 to 6; empty for a deck without a title.
using DeckTitleList = std::array<std::string, 6>;

} // namespace qm::web
