// The chat's ciphers and its shared state: AES-GCM blobs under the group key every instance shares, or
// under the exact-length key of one machine's direct port; the seen nonces and the history.
#pragma once

#include "web/chat_cipher.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace qm::web {

inline constexpr std::size_t kChatNonceSize = 12;
inline constexpr std::size_t kChatTagSize = 16;
// A blob: nonce, ciphertext, tag.
inline constexpr std::size_t kChatBlobOverhead = kChatNonceSize + kChatTagSize;
// The nonces remembered, newest kept.
inline constexpr std::size_t kChatNonceMemory = 512;
// The history's entries, newest kept: the key nobody set is public, so anyone on the network could
// otherwise grow it, and every rebuild of the window's rows with it.
inline constexpr std::size_t kChatHistoryLimit = 1000;
// One machine's direct chat port.
inline constexpr std::uint16_t kDirectChatPort = 7000;

// AES-GCM over a 16, 24 or 32-byte key: a 12-byte nonce, the 16-byte tag after the ciphertext, no
// associated data. Thread-safe: yes (const).
class ChatCipher
{
  public:
    // None for a key of any other length.
    static std::optional<ChatCipher> of(std::span<const std::uint8_t> key);

    // Ciphertext and tag.
    Result<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t, kChatNonceSize> nonce,
                                           std::span<const std::uint8_t> plaintext) const;
    // `sealed`: ciphertext and tag; an error when it is shorter than a tag or the tag does not verify.
    Result<std::vector<std::uint8_t>> open(std::span<const std::uint8_t, kChatNonceSize> nonce,
                                           std::span<const std::uint8_t> sealed) const;
    std::size_t key_size() const { return key_.size(); }
    bool operator==(const ChatCipher&) const = default;

  private:
    explicit ChatCipher(std::vector<std::uint8_t> key) : key_(std::move(key)) {}
    std::vector<std::uint8_t> key_;
};

// The group cipher (AES-256 over the key's first 32 bytes, zero-filled; all zeros with no key) and the
// server cipher (the key itself, only at exactly 16, 24 or 32 bytes). Key lengths count bytes.
struct MessageCiphers
{
    ChatCipher group;
    std::optional<ChatCipher> server;
};
MessageCiphers build_message_ciphers(const std::optional<std::string>& key);

// Whole seconds since the UNIX epoch; a clock before it: ERROR and 0. Thread-safe: yes.
std::uint64_t chat_timestamp_now();

// 0x05 and the "chat" data envelope around `blob`; on failure ERROR "Error serializing chat envelope: {}".
// Thread-safe: yes.
std::optional<std::vector<std::uint8_t>> encode_chat_envelope(std::span<const std::uint8_t> blob);

// Fills the span with bytes of the system's cryptographic random source; false when it cannot.
using ChatRandom = std::function<bool(std::span<std::uint8_t>)>;
// The system's: OpenSSL's RAND_bytes.
bool system_chat_random(std::span<std::uint8_t> out);

// The remembered nonces: the newest kChatNonceMemory, oldest evicted first. Thread-safe: no.
class ChatNonceMemory
{
  public:
    using Nonce = std::array<std::uint8_t, kChatNonceSize>;
    bool contains(const Nonce& nonce) const { return set_.contains(key_of(nonce)); }
    void remember(const Nonce& nonce);
    std::size_t size() const { return order_.size(); }

  private:
    static std::string key_of(const Nonce& nonce) { return std::string(nonce.begin(), nonce.end()); }
    std::deque<std::string> order_;
    std::unordered_set<std::string> set_;
};

// The one chat state of the program: made at start-up before any window, its ciphers replaced at every
// restart (nonces and history kept). Group messages go to 239.0.0.1 and then 255.255.255.255, always on
// port 3650, through the feed group's senders. The key and the plaintexts are never logged.
// Thread-safe: yes (one mutex).
class SharedChatState final : public ChatCiphers, public ChatState
{
  public:
    struct Seams
    {
        ChatRandom random = system_chat_random;
        std::function<std::uint64_t()> now = chat_timestamp_now;
    };

    // Starts with no key: the group key of all zeros, no server cipher.
    SharedChatState();
    explicit SharedChatState(Seams seams);
    ~SharedChatState() override;

    void build_chat_ciphers(const std::optional<std::string>& key) override;

    Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) override;
    void append_history(const ChatMessage& message) override;
    std::optional<std::vector<std::uint8_t>> send(NetCommandSender& network, const std::string& sender,
                                                  const std::string& message) override;
    Result<void> send_direct(NetCommandSender& network, const std::string& address,
                             const std::string& text) override;
    std::vector<ChatMessage> history() const override;

    // The data of a chat envelope: the record, or an error (a seen nonce: "seen before", not logged).
    Result<ChatMessage> receive(std::span<const std::uint8_t> data);
    std::size_t remembered_nonces() const;
    bool has_server_cipher() const;

  private:
    void append_locked(ChatMessage message);
    // A fresh nonce, or none (ERROR logged).
    std::optional<ChatNonceMemory::Nonce> draw_nonce();

    Seams seams_;
    mutable std::mutex mutex_;
    MessageCiphers ciphers_;
    ChatNonceMemory nonces_;
    std::deque<ChatMessage> history_;
    struct Limits;
    std::unique_ptr<Limits> limits_;
};

} // namespace qm::web
