// The chat's ciphers, built from the encryption key at start-up, and the chat state that uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace qm::web {

// Builds the chat ciphers from the encryption key (none when unset). Thread-safe: no (start-up only).
class ChatCiphers
{
  public:
    virtual ~ChatCiphers() = default;
    virtual void build_chat_ciphers(const std::optional<std::string>& key) = 0;
};

// A received chat message.
struct ChatMessage
{
    std::string sender;
    std::string text;
    std::int64_t timestamp = 0; // UNIX seconds
};

// The chat ciphers and history. Thread-safe: yes.
class ChatState
{
  public:
    virtual ~ChatState() = default;
    // The decrypted message, or an error when the datagram does not decrypt or decode.
    virtual Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) = 0;
    virtual void append_history(const ChatMessage& message) = 0;
};

} // namespace qm::web
