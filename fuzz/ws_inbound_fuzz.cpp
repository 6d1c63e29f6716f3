// A browser's inbound WebSocket message, any bytes: ignored (logged) or one chat whose event carries the
// packet's Data from source 0 and whose datagram is the kind byte 5 and a packet that reads back alike.
#include "feed/codec/brv_decode.hpp"
#include "web/web_socket_session.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qm::web::WebSocketLines lines;
    const std::span<const std::uint8_t> message(data, size);
    const auto chat = qm::web::handle_inbound_ws_message(message, lines);
    const auto packet = qm::feed::decode_brv_data_packet(message);
    check(chat.has_value() == (packet && packet->type == "chat"));
    if (!chat) {
        return 0;
    }
    check(chat->event.source_id == 0);
    check(chat->event.ciphertext == packet->data);
    check(!chat->datagram.empty() && chat->datagram.front() == 5);
    const auto relayed = qm::feed::decode_brv_data_packet(std::span(chat->datagram).subspan(1));
    check(relayed && *relayed == *packet);
    return 0;
}
