// The chat's ciphers, built from the encryption key at every restart, and the chat state that uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages/command_sender.hpp"
#include "util/result.hpp"

namespace qm::web {

// Builds the chat ciphers from the encryption key (none when unset); the chat's nonce memory and history
// stay as they are. Thread-safe: yes.
class ChatCiphers
{
  public:
    virtual ~ChatCiphers() = default;
    virtual void build_chat_ciphers(const std::optional<std::string>& key) = 0;
};

// A chat message: received, sent or a note of the program's own.
struct ChatMessage
{
    std::string sender;
    std::string text;
    std::int64_t timestamp = 0; // UNIX seconds
    bool operator==(const ChatMessage&) const = default;
};

// The chat ciphers, the nonces seen and the history. Thread-safe: yes (each call under the state's
// mutex).
class ChatState
{
  public:
    virtual ~ChatState() = default;
    // The decrypted message of a chat envelope's data, or an error when it does not decrypt or decode
    // (logged) or was seen before (not logged).
    virtual Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) = 0;
    virtual void append_history(const ChatMessage& message) = 0;
    // A message to every instance on the feed group: the encrypted blob that was posted (the message is
    // then in the history), or none (logged).
    virtual std::optional<std::vector<std::uint8_t>>
    send(NetCommandSender& network, const std::string& sender, const std::string& message) = 0;
    // `text` to one machine's direct port under the exact-length key; the error is the reason it was not
    // posted. Nothing enters the history.
    virtual Result<void> send_direct(NetCommandSender& network, const std::string& address,
                                     const std::string& text) = 0;
    // The history, oldest first.
    virtual std::vector<ChatMessage> history() const = 0;
};

} // namespace qm::web
