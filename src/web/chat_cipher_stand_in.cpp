// The chat's stand-ins: no cipher, no history.
#include "web/chat_cipher_stand_in.hpp"

namespace qm::web {

void ChatCiphersStandIn::build_chat_ciphers(const std::optional<std::string>&) {}

Result<ChatMessage> ChatStateStandIn::receive(const std::vector<std::uint8_t>&)
{
    return make_error("no chat cipher");
}

void ChatStateStandIn::append_history(const ChatMessage&) {}

} // namespace qm::web
