// Helpers that post one UDP send or web-feed datagram to the network thread.
#pragma once

#include "messages/command_sender.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The port chat datagrams go to, whatever the feed port setting.
constexpr std::uint16_t kChatPort = 3650;

// A waveform request [0x03, deck] to host:port (SendUdp, no group). False when the network
// thread has ended; the command is then dropped. Thread-safe: yes.
bool post_net_udp_packet(NetCommandSender& sender, std::string_view host, std::uint16_t port,
                         std::uint8_t deck);

// A chat datagram to port 3650: to the group when one is given (the host text is then left
// empty), else to the host. False when the network thread has ended. Thread-safe: yes.
bool post_chat_multicast(NetCommandSender& sender, std::string_view host, std::vector<std::uint8_t> datagram,
                         std::optional<std::string> group);

// A chat datagram for the web viewer's feed (WebChat). False when the network thread has ended.
// Thread-safe: yes.
bool post_net_send_bytes(NetCommandSender& sender, std::vector<std::uint8_t> bytes);

} // namespace qm
