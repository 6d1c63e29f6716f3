// A browser's inbound messages without sockets: which are ignored with which line, and the chat's event
// and relay datagram with the browser's own values (TotalPackets 0 when it left it out).
#include "web/web_socket_session.hpp"

#include "feed/codec/brv_decode.hpp"
#include "msgpack/writer.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::web {
namespace {

// A data packet map with the keys a browser sends; TotalPackets only when given.
std::vector<std::uint8_t> browser_packet(const std::string& type, std::optional<std::uint32_t> total_packets)
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> out;
    // The count must equal the number of key and value pairs written below: Type, Hash, Total,
    // Order and Data, plus TotalPackets when given. A new key needs a new count, or the bytes no
    // longer form one complete map.
    mp::write_map_header(out, total_packets ? 6 : 5);
    mp::write_str(out, "Type");
    mp::write_str(out, type);
    mp::write_str(out, "Hash");
    // The hash is written as an array of 32 integers, while Data is written as binary. Only its
    // first element is nonzero, so the relay test can recognise it by the 7.
    mp::write_array_header(out, 32);
    for (int i = 0; i < 32; ++i) {
        mp::write_uint(out, i == 0 ? 7 : 0);
    }
    mp::write_str(out, "Total");
    mp::write_uint(out, 3);
    mp::write_str(out, "Order");
    mp::write_uint(out, 2);
    if (total_packets) {
        mp::write_str(out, "TotalPackets");
        mp::write_uint(out, *total_packets);
    }
    mp::write_str(out, "Data");
    mp::write_bin(out, std::vector<std::uint8_t>{9, 8, 7});
    return out;
}

TEST(WebSocketInbound, OnlyTypeChatIsTakenAndOtherInputGetsItsLine)
{
    struct Case
    {
        std::string what;
        std::vector<std::uint8_t> message;
        std::string line; // empty: a chat
    };
    // The type is compared with its case: "Chat" is ignored and "chat" is taken. 0xc1 is the one
    // lead byte that MessagePack never uses, so it cannot be decoded.
    const std::vector<Case> cases{
        {"not MessagePack", {0xc1}, "warning Failed to decode inbound ws frame: "},
        {"empty", {}, "warning Failed to decode inbound ws frame: "},
        {"Type Chat", browser_packet("Chat", 1), "info Ignoring inbound ws packet of type Chat"},
        {"Type timecode", browser_packet("timecode", 1), "info Ignoring inbound ws packet of type timecode"},
        {"chat", browser_packet("chat", 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture must exist before the message is handled, or the line would be missed.
        test::LogCapture log;
        WebSocketLines lines;
        const auto chat = handle_inbound_ws_message(c.message, lines);
        EXPECT_EQ(chat.has_value(), c.line.empty());
        if (!c.line.empty()) {
            // Only the start is compared, which leaves the decoder's own error text after "frame:
            // " free to vary.
            EXPECT_EQ(log.count_starting(c.line), 1U);
        }
    }
}

TEST(WebSocketInbound, TheRelayedChatKeepsTheBrowsersValuesWithTotalPacketsZeroWhenAbsent)
{
    for (const std::optional<std::uint32_t> total_packets :
         {std::optional<std::uint32_t>{}, std::optional(4U)}) {
        SCOPED_TRACE(total_packets.value_or(0));
        WebSocketLines lines;
        const auto chat = handle_inbound_ws_message(browser_packet("chat", total_packets), lines);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->event.source_id, 0U);
        EXPECT_EQ(chat->event.ciphertext, (std::vector<std::uint8_t>{9, 8, 7}));
        // Must stop the test when empty, since the first byte is read next.
        ASSERT_FALSE(chat->datagram.empty());
        EXPECT_EQ(chat->datagram[0], 5);
        // The first byte, 5, stands before the packet and is not part of it, so decoding starts at
        // the second. Reading the datagram back shows that the browser's values survive the
        // relay's encoding.
        const auto relayed = feed::decode_brv_data_packet(std::span(chat->datagram).subspan(1));
        ASSERT_TRUE(relayed);
        EXPECT_EQ(relayed->type, "chat");
        EXPECT_EQ(relayed->hash[0], 7);
        EXPECT_EQ(relayed->total, 3U);
        EXPECT_EQ(relayed->order, 2U);
        // A packet without the key must come back as 0, and one with 4 as 4.
        EXPECT_EQ(relayed->total_packets, total_packets.value_or(0));
        EXPECT_EQ(relayed->data, chat->event.ciphertext);
    }
}

} // namespace
} // namespace qm::web
