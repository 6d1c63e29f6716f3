// Deck commands: the datagram and its post to the gateway.
#include "net/brv/deck_command.hpp"

#include "feed/codec/brv_encode.hpp"
#include "feed/live/live_view.hpp"
#include "net/brv/brv_commands.hpp"

#include <utility>

namespace qm::brv {

namespace {

// Builds deck-command datagrams and posts them for the network thread; no socket is touched here.
// post_deck_command encodes first, so an encoding error returns before anything is posted, and
// only then works out the host from the source id. Its success means the post was accepted, not
// that the datagram was sent or arrived.
constexpr std::uint8_t kDeckEventKind = 4;
constexpr std::uint32_t kLocalSource = 0x7F000002;

} // namespace

std::string source_send_host(std::uint32_t source_id)
{
    if (source_id == kLocalSource) {
        return "127.0.0.1";
    }
    return feed::source_id_to_text(source_id);
}

Result<std::vector<std::uint8_t>> deck_command_datagram(std::string_view command, int value,
                                                        std::uint8_t source_deck)
{
    // The mask keeps the low byte instead of rejecting a wide value: 256 goes out as 0 and -1 as
    // 255.
    auto packet = feed::encode_command_packet(
        {std::string(command), static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFU), source_deck});
    if (!packet) {
        return make_error(packet.error());
    }
    std::vector<std::uint8_t> datagram;
    // Room for the kind byte as well, so the appends below do not reallocate.
    datagram.reserve(packet->size() + 1);
    datagram.push_back(kDeckEventKind);
    datagram.insert(datagram.end(), packet->begin(), packet->end());
    return datagram;
}

Result<void> post_deck_command(NetCommandSender& network, std::uint32_t source_id, std::uint8_t source_deck,
                               std::string_view command, int value)
{
    auto datagram = deck_command_datagram(command, value, source_deck);
    if (!datagram) {
        return make_error("Error serializing command packet: " + datagram.error());
    }
    if (!post_udp(network, SendUdp{kDeckCommandPort, std::nullopt, source_send_host(source_id),
                                   std::move(datagram).value()})) {
        return make_error("Error sending command packet: the network thread has ended");
    }
    return {};
}

} // namespace qm::brv
