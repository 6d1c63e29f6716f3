// A command for the DJ software behind one deck (transport, hot cues), sent to the gateway that feeds it.
#pragma once

#include "messages/command_sender.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::brv {

// The UDP port of a gateway that takes deck commands.
inline constexpr std::uint16_t kDeckCommandPort = 7000;

// Where datagrams for a source go: its address as text, "Local" (127.0.0.2) going to 127.0.0.1.
std::string source_send_host(std::uint32_t source_id);

// One datagram: the deck-event kind byte 4, then the MessagePack command packet (command, the value's
// low 8 bits, the source's deck).
Result<std::vector<std::uint8_t>> deck_command_datagram(std::string_view command, int value,
                                                        std::uint8_t source_deck);

// Encodes the command and posts it to port 7000 of the source's host through the feed group's sender.
// The error is the line to log: "Error serializing command packet: ..." or "Error sending command
// packet: the network thread has ended". Thread-safe: yes.
Result<void> post_deck_command(NetCommandSender& network, std::uint32_t source_id, std::uint8_t source_deck,
                               std::string_view command, int value);

} // namespace qm::brv
