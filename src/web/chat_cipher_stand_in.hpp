// The chat's stand-ins until the chat lands: no cipher is built, so nothing decrypts.
#pragma once

#include "web/chat_cipher.hpp"

namespace qm::web {

class ChatCiphersStandIn final : public ChatCiphers
{
  public:
    void build_chat_ciphers(const std::optional<std::string>& key) override;
};

// Has no key: every datagram fails to decrypt.
class ChatStateStandIn final : public ChatState
{
  public:
    Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) override;
    void append_history(const ChatMessage& message) override;
};

} // namespace qm::web
