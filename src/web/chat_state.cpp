// The chat's AES-GCM ciphers over OpenSSL's EVP interface and the shared chat state.
#include "web/chat_state.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "logging/log.hpp"
#include "logging/rate_limit.hpp"
#include "net/brv/brv_commands.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace qm::web {

namespace {

// Turns chat messages into encrypted datagrams and back, and keeps the seen nonces and the
// history. Sending encodes a record, seals it under a fresh nonce, wraps nonce, ciphertext and tag
// in an envelope and posts that; receiving splits the same blob, opens it and decodes the record.
// Ciphers, nonces and history share one mutex, so a message is sealed or opened wholly under one
// key. A received message is returned without entering the history, which is left to
// append_history.
std::shared_ptr<spdlog::logger> chat_log()
{
    static const auto logger = log::logger("chat");
    return logger;
}

// ChatCipher::of admits only keys of 16, 24 or 32 bytes, so the default case means 32.
const EVP_CIPHER* gcm_of(std::size_t key_size)
{
    switch (key_size) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    default:
        return EVP_aes_256_gcm();
    }
}

// Reports the oldest OpenSSL error queued on this thread and empties the queue, so that leftovers
// do not turn up as the reason of a later, unrelated failure.
std::string openssl_error(const char* fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return fallback;
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Owns one OpenSSL context and frees it on every return path. Copying is deleted because two
// owners would free the same pointer. The allocation can give null, so seal and open test ctx
// first.
struct CipherContext
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL takes int lengths, and a plain cast of a larger size could turn negative.
int length_of(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

const std::string kSeenBefore = "seen before";

} // namespace

std::optional<ChatCipher> ChatCipher::of(std::span<const std::uint8_t> key)
{
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
        return std::nullopt;
    }
    return ChatCipher(std::vector<std::uint8_t>(key.begin(), key.end()));
}

Result<std::vector<std::uint8_t>> ChatCipher::seal(std::span<const std::uint8_t, kChatNonceSize> nonce,
                                                   std::span<const std::uint8_t> plaintext) const
{
    // The output is 16 bytes longer than the input and must still fit an int, so the longest
    // plaintext is 2147483647 - 16 = 2147483631 bytes.
    if (plaintext.size() > std::size_t(std::numeric_limits<int>::max()) - kChatTagSize) {
        return make_error("message too long");
    }
    CipherContext c;
    // The order is fixed: choose the cipher, set the nonce length, then give key and nonce,
    // because the nonce is read with the length in force at that moment.
    if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, gcm_of(key_.size()), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kChatNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key_.data(), nonce.data()) != 1) {
        return make_error(openssl_error("cipher set-up failed"));
    }
    std::vector<std::uint8_t> out(plaintext.size() + kChatTagSize);
    int written = 0;
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(c.ctx, out.data(), &written, plaintext.data(), length_of(plaintext.size())) != 1) {
        return make_error(openssl_error("encryption failed"));
    }
    int tail = 0;
    // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag starts right
    // after it: 5 bytes of text give 5 + 16 = 21. The tag can be fetched only once the final call
    // has run.
    if (EVP_EncryptFinal_ex(c.ctx, out.data() + written, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kChatTagSize), out.data() + plaintext.size()) !=
            1) {
        return make_error(openssl_error("encryption failed"));
    }
    return out;
}

Result<std::vector<std::uint8_t>> ChatCipher::open(std::span<const std::uint8_t, kChatNonceSize> nonce,
                                                   std::span<const std::uint8_t> sealed) const
{
    if (sealed.size() < kChatTagSize) {
        return make_error("the data is shorter than its tag");
    }
    const std::size_t size = sealed.size() - kChatTagSize;
    if (size > std::size_t(std::numeric_limits<int>::max())) {
        return make_error("the data is too long");
    }
    CipherContext c;
    if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, gcm_of(key_.size()), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kChatNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key_.data(), nonce.data()) != 1) {
        return make_error(openssl_error("cipher set-up failed"));
    }
    std::vector<std::uint8_t> out(size);
    int written = 0;
    if (size > 0 && EVP_DecryptUpdate(c.ctx, out.data(), &written, sealed.data(), int(size)) != 1) {
        return make_error(openssl_error("decryption failed"));
    }
    // OpenSSL reads the expected tag from a non-const buffer.
    std::array<std::uint8_t, kChatTagSize> tag{};
    std::copy(sealed.end() - kChatTagSize, sealed.end(), tag.begin());
    int tail = 0;
    // The final call compares the tag, which must be set before it. Until it succeeds the bytes in
    // out are unverified, so a failure discards them and returns only the error.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kChatTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out.data() + written, &tail) != 1) {
        ERR_clear_error();
        return make_error("the tag does not verify");
    }
    return out;
}

// Both ciphers come from the same bytes. A 5-byte key gives a group key of those 5 bytes and 27
// zeros, and no server cipher. A 16-byte key gives a zero-filled AES-256 group cipher and an
// AES-128 server cipher. Of a 40-byte key the group takes the first 32 bytes, and there is no
// server cipher.
MessageCiphers build_message_ciphers(const std::optional<std::string>& key)
{
    std::array<std::uint8_t, 32> group{};
    std::span<const std::uint8_t> bytes;
    if (key) {
        bytes = {reinterpret_cast<const std::uint8_t*>(key->data()), key->size()};
    }
    std::copy_n(bytes.begin(), std::min(bytes.size(), group.size()), group.begin());
    return MessageCiphers{*ChatCipher::of(group), ChatCipher::of(bytes)};
}

std::uint64_t chat_timestamp_now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) {
        chat_log()->error(
            "System time before UNIX EPOCH: {}",
            fmt::format("{} s", std::chrono::duration_cast<std::chrono::seconds>(-since).count()));
        return 0;
    }
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::optional<std::vector<std::uint8_t>> encode_chat_envelope(std::span<const std::uint8_t> blob)
{
    feed::BrvDataPacket packet;
    packet.type = "chat";
    // The whole blob travels as a single packet: order 0 of a total of 1.
    packet.total = 1;
    packet.order = 0;
    packet.total_packets = 1;
    packet.data.assign(blob.begin(), blob.end());
    auto envelope = feed::encode_brv_data_packet(packet);
    if (!envelope) {
        chat_log()->error("Error serializing chat envelope: {}", envelope.error());
        return std::nullopt;
    }
    std::vector<std::uint8_t> datagram;
    datagram.reserve(envelope->size() + 1);
    datagram.push_back(0x05);
    datagram.insert(datagram.end(), envelope->begin(), envelope->end());
    return datagram;
}

bool system_chat_random(std::span<std::uint8_t> out)
{
    if (RAND_bytes(out.data(), length_of(out.size())) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

// Keeps the same keys in set_ and order_: the set answers contains, the deque knows the oldest. A
// nonce already present returns early and keeps its place, since a second deque entry would
// outlive its key in the set.
void ChatNonceMemory::remember(const Nonce& nonce)
{
    std::string key = key_of(nonce);
    if (!set_.insert(key).second) {
        return;
    }
    order_.push_back(std::move(key));
    // Each call adds at most one key, so one eviction restores the limit: the 513th nonce pushes
    // out the first.
    if (order_.size() > kChatNonceMemory) {
        set_.erase(order_.front());
        order_.pop_front();
    }
}

// Each receive warning's own limit: a flood of bad datagrams writes a few lines and a count.
struct SharedChatState::Limits
{
    log::RateLimit short_data;
    log::RateLimit decryption;
    log::RateLimit decoding;
};

SharedChatState::SharedChatState() : SharedChatState(Seams{}) {}

SharedChatState::SharedChatState(Seams seams)
    : seams_(std::move(seams)), ciphers_(build_message_ciphers(std::nullopt)),
      limits_(std::make_unique<Limits>())
{
}

// Defined here because the header only declares Limits, and unique_ptr needs the complete type to
// delete it.
SharedChatState::~SharedChatState() = default;

void SharedChatState::build_chat_ciphers(const std::optional<std::string>& key)
{
    // Built before the lock is taken, so the mutex covers only the replacement of both ciphers
    // together.
    MessageCiphers ciphers = build_message_ciphers(key);
    std::lock_guard lock(mutex_);
    ciphers_ = std::move(ciphers);
}

Result<ChatMessage> SharedChatState::receive(const std::vector<std::uint8_t>& datagram)
{
    // The explicit span selects the other overload; passing the vector itself would call this
    // method again without end.
    return receive(std::span<const std::uint8_t>(datagram));
}

Result<ChatMessage> SharedChatState::receive(std::span<const std::uint8_t> data)
{
    // Exactly 12 bytes pass this check and then fail in open, which finds no tag.
    if (data.size() < kChatNonceSize) {
        if (const auto suppressed = limits_->short_data.admit()) {
            chat_log()->warn("Chat data too short to contain nonce{}", log::suppressed_note(*suppressed));
        }
        return make_error("Chat data too short to contain nonce");
    }
    ChatNonceMemory::Nonce nonce;
    std::copy_n(data.begin(), kChatNonceSize, nonce.begin());
    std::lock_guard lock(mutex_);
    // Looked up before decrypting, so a repeated copy costs no cipher work.
    if (nonces_.contains(nonce)) {
        return make_error(kSeenBefore);
    }
    auto plaintext = ciphers_.group.open(nonce, data.subspan(kChatNonceSize));
    if (!plaintext) {
        if (const auto suppressed = limits_->decryption.admit()) {
            chat_log()->warn("Chat decryption failed: {}{}", plaintext.error(),
                             log::suppressed_note(*suppressed));
        }
        return make_error("Chat decryption failed: " + plaintext.error());
    }
    auto record = feed::decode_chat_plaintext(*plaintext);
    if (!record) {
        if (const auto suppressed = limits_->decoding.admit()) {
            chat_log()->warn("Chat plaintext decode failed: {}{}", record.error(),
                             log::suppressed_note(*suppressed));
        }
        return make_error("Chat plaintext decode failed: " + record.error());
    }
    // Remembered only after decryption and decoding succeed: a datagram that fails leaves no nonce
    // behind, and a good one with the same nonce is still accepted afterwards.
    nonces_.remember(nonce);
    // The record's time is unsigned and the message's is signed; a value above the signed maximum
    // is held there instead of turning negative.
    const auto timestamp =
        std::int64_t(std::min<std::uint64_t>(record->timestamp, std::numeric_limits<std::int64_t>::max()));
    return ChatMessage{std::move(record->sender), std::move(record->message), timestamp};
}

void SharedChatState::append_history(const ChatMessage& message)
{
    std::lock_guard lock(mutex_);
    append_locked(message);
}

// The caller holds the mutex. send uses this rather than append_history, because one thread must
// not lock a std::mutex twice.
void SharedChatState::append_locked(ChatMessage message)
{
    history_.push_back(std::move(message));
    if (history_.size() > kChatHistoryLimit) {
        history_.pop_front();
    }
}

std::optional<ChatNonceMemory::Nonce> SharedChatState::draw_nonce()
{
    ChatNonceMemory::Nonce nonce{};
    // An empty random function counts as a failed draw. Both senders then give up, since GCM must
    // not encrypt two messages under the same key and nonce.
    if (!seams_.random || !seams_.random(nonce)) {
        chat_log()->error("Error drawing a chat nonce: the system's random source gave no bytes");
        return std::nullopt;
    }
    return nonce;
}

std::optional<std::vector<std::uint8_t>>
SharedChatState::send(NetCommandSender& network, const std::string& sender, const std::string& message)
{
    const std::uint64_t t = seams_.now();
    auto plaintext = feed::encode_chat_plaintext(feed::ChatPlaintext{sender, message, t});
    if (!plaintext) {
        chat_log()->error("Error serializing chat plaintext: {}", plaintext.error());
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto nonce = draw_nonce();
    if (!nonce) {
        return std::nullopt;
    }
    auto sealed = ciphers_.group.seal(*nonce, *plaintext);
    if (!sealed) {
        chat_log()->error("Error encrypting chat message: {}", sealed.error());
        return std::nullopt;
    }
    std::vector<std::uint8_t> blob(nonce->begin(), nonce->end());
    blob.insert(blob.end(), sealed->begin(), sealed->end());
    // Our own datagram comes back on the group and as a broadcast: both copies are dropped.
    nonces_.remember(*nonce);
    auto datagram = encode_chat_envelope(blob);
    if (!datagram) {
        return std::nullopt;
    }
    // Only the second post may take the datagram over; the first has to leave it intact.
    const bool to_group = brv::post_chat_multicast(network, "", *datagram, std::string("239.0.0.1"));
    const bool to_broadcast = brv::post_chat_multicast(network, "255.255.255.255", std::move(*datagram), {});
    if (!to_group || !to_broadcast) {
        chat_log()->error("Error sending chat message: {}",
                          "the network thread has ended or its queue is full");
        return std::nullopt;
    }
    // Reached only when both posts were accepted, so a send that returns none adds nothing to the
    // history, though its nonce may already be remembered.
    append_locked(ChatMessage{
        sender, message, std::int64_t(std::min<std::uint64_t>(t, std::numeric_limits<std::int64_t>::max()))});
    return blob;
}

Result<void> SharedChatState::send_direct(NetCommandSender& network, const std::string& address,
                                          const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (!ciphers_.server) {
        return make_error("the encryption key must be 16, 24 or 32 characters to message a server");
    }
    const auto nonce = draw_nonce();
    if (!nonce) {
        return make_error("couldn't encrypt the message");
    }
    // The raw text is the plaintext here: unlike in send, no sender or timestamp is encoded and
    // the nonce is not remembered. A 5-byte text makes a blob of 12 + 5 + 16 = 33 bytes.
    auto sealed = ciphers_.server->seal(
        *nonce,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!sealed) {
        return make_error("couldn't encrypt the message");
    }
    std::vector<std::uint8_t> blob(nonce->begin(), nonce->end());
    blob.insert(blob.end(), sealed->begin(), sealed->end());
    auto datagram = encode_chat_envelope(blob);
    if (!datagram) {
        return make_error("couldn't encode the message");
    }
    if (!brv::post_udp(network, brv::SendUdp{kDirectChatPort, std::nullopt, address, std::move(*datagram)})) {
        return make_error("the network thread has ended or its queue is full");
    }
    return {};
}

std::vector<ChatMessage> SharedChatState::history() const
{
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller can walk the result while other threads append.
    return {history_.begin(), history_.end()};
}

std::size_t SharedChatState::remembered_nonces() const
{
    std::lock_guard lock(mutex_);
    return nonces_.size();
}

bool SharedChatState::has_server_cipher() const
{
    std::lock_guard lock(mutex_);
    return ciphers_.server.has_value();
}

} // namespace qm::web
