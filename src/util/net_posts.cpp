// Posting helpers of the network thread's command queue.
#include "util/net_posts.hpp"

#include <utility>

namespace qm {

bool post_net_udp_packet(NetCommandSender& sender, std::string_view host, std::uint16_t port,
                         std::uint8_t deck)
{
    net_command::SendUdp command;
    command.port = port;
    command.host = std::string(host);
    command.payload = {0x03, deck};
    return !sender.post(std::move(command)).has_value();
}

bool post_chat_multicast(NetCommandSender& sender, std::string_view host, std::vector<std::uint8_t> datagram,
                         std::optional<std::string> group)
{
    net_command::SendUdp command;
    command.port = kChatPort;
    command.host = group ? std::string() : std::string(host);
    command.group = std::move(group);
    command.payload = std::move(datagram);
    return !sender.post(std::move(command)).has_value();
}

bool post_net_send_bytes(NetCommandSender& sender, std::vector<std::uint8_t> bytes)
{
    return !sender.post(net_command::WebChat{std::move(bytes)}).has_value();
}

} // namespace qm
