// The chat's ciphers and shared state: key rules, the blobs a python3-cryptography peer reads and writes,
// the receive checks in their order, the nonce memory, the envelope and the sends.
#include "web/chat_state.hpp"

#include "feed/codec/brv_decode.hpp"
#include "messages/testing/recording_sender.hpp"
#include "msgpack/writer.hpp"
#include "net/brv/brv_commands.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "web/chat_oracle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace qm::web {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::LogCapture;
using namespace chat_oracle;

// The chat blob inside a datagram of ours: 0x05 and the envelope.
Bytes blob_of(const Bytes& datagram)
{
    EXPECT_FALSE(datagram.empty());
    EXPECT_EQ(datagram[0], 0x05);
    // The leading 0x05 is not part of the envelope, so the decoder gets the bytes after it.
    auto packet = feed::decode_brv_data_packet(std::span<const std::uint8_t>(datagram).subspan(1));
    EXPECT_TRUE(packet) << packet.error();
    return packet ? packet->data : Bytes{};
}

// Picks the UDP sends out of everything posted. The tests index the result, so they depend on it
// keeping the order of posting.
std::vector<brv::SendUdp> udp_sends(const std::vector<NetCommand>& posted)
{
    return testing::posted_alternatives<brv::FeedGroupCommand, brv::SendUdp>(posted);
}

// A state whose nonces and clock a test chooses: nonces count up from `first`.
SharedChatState::Seams counting_seams(std::uint8_t first = 1, std::uint64_t now = 1700000000)
{
    // The counter is shared, so it outlives this function and copies of the lambda go on with one
    // count.
    auto next = std::make_shared<std::uint32_t>(first);
    SharedChatState::Seams seams;
    seams.random = [next](std::span<std::uint8_t> out) {
        // Only the first four bytes carry the count, highest byte first; the rest stay zero. A
        // first value of 7 gives a nonce that starts 0, 0, 0, 7.
        std::fill(out.begin(), out.end(), 0);
        const std::uint32_t n = (*next)++;
        out[0] = std::uint8_t(n >> 24);
        out[1] = std::uint8_t(n >> 16);
        out[2] = std::uint8_t(n >> 8);
        out[3] = std::uint8_t(n);
        return true;
    };
    // A fixed clock lets tests compare whole ChatMessage values, timestamp included.
    seams.now = [now] { return now; };
    return seams;
}

// A group blob from another instance under `key`.
Bytes blob_from_peer(const std::optional<std::string>& key, const std::string& sender,
                     const std::string& message, std::uint8_t first_nonce)
{
    // The peer counts its own nonces from first_nonce. That value must differ from the nonces the
    // receiving state has already drawn or seen, or the blob would be dropped as a repeat.
    SharedChatState peer(counting_seams(first_nonce));
    peer.build_chat_ciphers(key);
    testing::RecordingNetSender net;
    auto blob = peer.send(net, sender, message);
    EXPECT_TRUE(blob.has_value());
    return blob.value_or(Bytes{});
}

// A blob of any plaintext under the group key of `key`.
Bytes seal_group(const std::optional<std::string>& key, const Bytes& plaintext, std::uint8_t nonce_byte)
{
    // The 0xEE in front and the caller's byte at the end keep these nonces apart from those of
    // counting_seams, which start with a zero byte in these tests.
    std::array<std::uint8_t, kChatNonceSize> nonce{};
    nonce[11] = nonce_byte;
    nonce[0] = 0xEE;
    auto sealed = build_message_ciphers(key).group.seal(nonce, plaintext);
    EXPECT_TRUE(sealed);
    // A blob is the nonce in the clear followed by the sealed bytes, the layout that receive
    // expects.
    Bytes blob(nonce.begin(), nonce.end());
    blob.insert(blob.end(), sealed->begin(), sealed->end());
    return blob;
}

TEST(ChatCiphers, KeysCountBytesAndTheServerCipherNeedsAnExactLength)
{
    // Sixteen characters but 32 bytes: a rule that counted characters would build a 16-byte server
    // key here.
    const std::string e16 = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) {
            s += "\xc3\xa9"; // é: two bytes each
        }
        return s;
    }();
    struct Case
    {
        const char* what;
        std::optional<std::string> key;
        std::size_t server_size; // 0: none
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, 0},
        {"empty", std::string(), 0},
        {"5 bytes", std::string("abcde"), 0},
        {"16 bytes", std::string("0123456789abcdef"), 16},
        {"24 bytes", std::string("0123456789abcdef01234567"), 24},
        {"32 bytes", std::string("0123456789abcdef0123456789abcdef"), 32},
        {"40 bytes", std::string("0123456789abcdef0123456789abcdef01234567"), 0},
        {"é x 16 is 32 bytes", e16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageCiphers ciphers = build_message_ciphers(c.key);
        // The expected group key is the key's bytes cut or zero-filled to 32. "abcde" gives five
        // bytes and 27 zeros, and the 40-byte key loses its last eight.
        std::array<std::uint8_t, 32> expected{};
        const std::string bytes = c.key.value_or("");
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 32), expected.begin());
        EXPECT_EQ(ciphers.group, *ChatCipher::of(expected));
        // A missing server cipher is read as size 0, so one comparison covers both outcomes. The
        // 24-byte key shows the difference between the two ciphers: 24 bytes for the server, 32
        // for the group.
        EXPECT_EQ(ciphers.server ? ciphers.server->key_size() : 0U, c.server_size);
        // At exactly 32 bytes nothing is cut or filled, so both ciphers hold the same key.
        if (c.server_size == 32) {
            EXPECT_EQ(*ciphers.server, ciphers.group);
        }
    }
}

TEST(ChatCiphers, OurBlobsOpenInPythonCryptographyForEveryKey)
{
    if (!oracle_available()) {
        GTEST_SKIP() << kPython << " lacks msgpack or cryptography";
    }
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>("abcde"),
          std::optional<std::string>("0123456789abcdef"),
          std::optional<std::string>("0123456789abcdef01234567"),
          std::optional<std::string>("0123456789abcdef0123456789abcdef"),
          std::optional<std::string>("0123456789abcdef0123456789abcdef01234567")}) {
        SCOPED_TRACE(key.value_or("(unset)"));
        SharedChatState state; // the system's random nonces
        state.build_chat_ciphers(key);
        testing::RecordingNetSender net;
        // The name is four bytes in UTF-8, so five with its msgpack length byte. The plaintext
        // below adds up to 1 + 7 + 5 + 8 + 12 + 10 + 5 = 48 bytes.
        const auto blob = state.send(net, "Zo\xc3\xab", "hello booth");
        ASSERT_TRUE(blob);
        // fixmap, "sender", "Zoë", "message", "hello booth", "timestamp", 0xce and four bytes.
        EXPECT_EQ(blob->size(), kChatBlobOverhead + 1 + 7 + 5 + 8 + 12 + 10 + 5);
        const auto answers = oracle_open("open-group", key.value_or(""), {*blob});
        ASSERT_EQ(answers.size(), 1U);
        const auto json = nlohmann::json::parse(answers[0]);
        EXPECT_EQ(json["record"]["sender"], "Zo\xc3\xab");
        EXPECT_EQ(json["record"]["message"], "hello booth");
        // This state runs on its default clock, so the stamp is compared with the history entry
        // that send made, not with a constant.
        EXPECT_EQ(json["record"]["timestamp"].get<std::uint64_t>(), state.history().back().timestamp);
        // The plaintext as written: a map of 3 in this key order, the stamp as a 32-bit integer.
        const std::string plain = json["record"].dump();
        // Sixteen hex digits are eight bytes: 83 for a map of three, a6 for a string of six, then
        // "sender".
        EXPECT_EQ(json["hex"].get<std::string>().substr(0, 16), "83a673656e646572") << plain;
        EXPECT_NE(json["hex"].get<std::string>().find("a974696d657374616d70ce"), std::string::npos);

        // The direct route, where the key gives a server cipher: plain text under the key itself.
        const auto direct = state.send_direct(net, "10.0.0.9", "Zo\xc3\xab: hi");
        // The same three lengths for which build_message_ciphers makes a server cipher.
        if (key && (key->size() == 16 || key->size() == 24 || key->size() == 32)) {
            ASSERT_TRUE(direct) << direct.error();
            const auto sends = udp_sends(net.posted());
            // The recorder still holds the group message's two sends, so the direct one is third,
            // at index 2.
            ASSERT_EQ(sends.size(), 3U);
            EXPECT_EQ(sends[2].port, kDirectChatPort);
            EXPECT_EQ(sends[2].host, "10.0.0.9");
            EXPECT_EQ(sends[2].group, std::nullopt);
            const auto server = oracle_open("open-server", *key, {blob_of(sends[2].payload)});
            ASSERT_EQ(server.size(), 1U);
            EXPECT_EQ(nlohmann::json::parse(server[0])["text"], "Zo\xc3\xab: hi");
        } else {
            ASSERT_FALSE(direct);
            EXPECT_EQ(direct.error(),
                      "the encryption key must be 16, 24 or 32 characters to message a server");
            // Still the two group sends: a refused direct message posts nothing.
            EXPECT_EQ(udp_sends(net.posted()).size(), 2U);
        }
    }
}

TEST(ChatCiphers, PythonBlobsAreReadHere)
{
    if (!oracle_available()) {
        GTEST_SKIP() << kPython << " lacks msgpack or cryptography";
    }
    // Both kinds must come out as the same ChatMessage, so the layout of the peer's plaintext may
    // not matter to receive.
    for (const char* kind : {"reordered", "array"}) {
        SCOPED_TRACE(kind);
        const auto [out, status] =
            run(kPython + " " + kOracle + " seal-group '" + hex(std::string("shared key")) + "' " + kind);
        ASSERT_EQ(status, 0) << out;
        // A new state for each kind starts with no remembered nonces, so the first blob cannot
        // affect the second.
        SharedChatState state;
        state.build_chat_ciphers(std::string("shared key"));
        auto message = state.receive(unhex(out));
        ASSERT_TRUE(message) << message.error();
        EXPECT_EQ(*message, (ChatMessage{"Zo\xc3\xab", "hi there", 1700000000}));
    }
}

TEST(ChatReceive, EachCheckInItsOrder)
{
    // The header promises three entries, and "sender" fills two of them. "message" is therefore
    // missing as well, but the expected warning names the duplicate, which shows that it is
    // reported before a missing field.
    Bytes dup_plain;
    msgpack::write_map_header(dup_plain, 3);
    for (const char* key : {"sender", "sender"}) {
        msgpack::write_str(dup_plain, key);
        msgpack::write_str(dup_plain, "x");
    }
    msgpack::write_str(dup_plain, "timestamp");
    msgpack::write_uint(dup_plain, 5);
    Bytes missing_plain;
    msgpack::write_map_header(missing_plain, 2);
    msgpack::write_str(missing_plain, "sender");
    msgpack::write_str(missing_plain, "x");
    msgpack::write_str(missing_plain, "message");
    msgpack::write_str(missing_plain, "y");

    struct Case
    {
        const char* what;
        Bytes data;
        const char* warning; // the start of the one WARN line
    };
    // The rows follow the stages of receive. Eleven bytes are one short of a nonce; 12 and 27 pass
    // that check and fail to decrypt. The last two are sealed under the unset key, which a state
    // without a key can open, so they get as far as the decoding.
    const std::vector<Case> cases = {
        {"11 bytes", Bytes(11, 1), "warning Chat data too short to contain nonce"},
        {"12 bytes", Bytes(12, 2), "warning Chat decryption failed: "},
        {"27 bytes", Bytes(27, 3), "warning Chat decryption failed: "},
        {"another key", blob_from_peer(std::string("other"), "a", "b", 1),
         "warning Chat decryption failed: "},
        {"no timestamp", seal_group(std::nullopt, missing_plain, 1),
         "warning Chat plaintext decode failed: missing field `timestamp`"},
        {"a key twice", seal_group(std::nullopt, dup_plain, 2),
         "warning Chat plaintext decode failed: duplicate field `sender`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedChatState state(counting_seams());
        LogCapture log({log::logger("chat")});
        // A failure is not remembered: the same data is tried, and warned about, again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(state.receive(c.data));
        }
        const auto lines = log.lines();
        // Two lines for two attempts: a remembered failure would have made the second one silent.
        ASSERT_EQ(lines.size(), 2U);
        for (const auto& line : lines) {
            // rfind with position 0 tests for a prefix, since the text after "decryption failed: "
            // is left open.
            EXPECT_EQ(line.rfind(c.warning, 0), 0U) << line;
        }
        EXPECT_EQ(state.remembered_nonces(), 0U);
        EXPECT_TRUE(state.history().empty());
    }
}

TEST(ChatReceive, OwnAndDoubledMessagesShowOnceAndQuietly)
{
    SharedChatState state(counting_seams(1));
    testing::RecordingNetSender net;
    // The logger that logger() gives without a name is captured too, so the empty check at the end
    // covers both.
    LogCapture log({log::logger("chat"), log::logger()});
    const auto own = state.send(net, "booth", "mine");
    ASSERT_TRUE(own);
    // Our own datagram comes back on the group and as a broadcast.
    EXPECT_FALSE(state.receive(*own));
    // send has already put its nonce in the memory, so each returning copy is refused. The one
    // history entry below comes from send itself.
    EXPECT_FALSE(state.receive(*own));
    EXPECT_EQ(state.history(), (std::vector<ChatMessage>{{"booth", "mine", 1700000000}}));

    // Another instance's, by both paths: accepted once.
    const Bytes theirs = blob_from_peer(std::nullopt, "desk", "theirs", 100);
    // The peer's nonce is 100 and our own was 1, so this blob is new to the state; its second copy
    // is not.
    auto first = state.receive(theirs);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (ChatMessage{"desk", "theirs", 1700000000}));
    EXPECT_FALSE(state.receive(theirs));
    EXPECT_TRUE(log.lines().empty());
}

TEST(ChatReceive, TheNonceMemoryKeepsTheNewest512)
{
    // 513 blobs, each under a nonce of its own, of the array form {"s", "m", 1}.
    const Bytes plain{0x93, 0xa1, 's', 0xa1, 'm', 0x01};
    const ChatCipher group = build_message_ciphers(std::nullopt).group;
    std::vector<Bytes> blobs;
    // One more than the memory holds. The index is split over two nonce bytes because it passes
    // 255: 512 gives 2, 0.
    for (int i = 0; i < 513; ++i) {
        std::array<std::uint8_t, kChatNonceSize> nonce{};
        nonce[0] = std::uint8_t(i >> 8);
        nonce[1] = std::uint8_t(i);
        auto sealed = group.seal(nonce, plain);
        ASSERT_TRUE(sealed);
        Bytes blob(nonce.begin(), nonce.end());
        blob.insert(blob.end(), sealed->begin(), sealed->end());
        blobs.push_back(std::move(blob));
    }
    SharedChatState state(counting_seams());
    for (const Bytes& blob : blobs) {
        ASSERT_TRUE(state.receive(blob));
    }
    EXPECT_EQ(state.remembered_nonces(), kChatNonceMemory);
    // Accepting the first blob again stores its nonce anew and pushes out the second blob's. That
    // is why the next check uses index 2 and not 1.
    EXPECT_TRUE(state.receive(blobs[0])) << "the first nonce was evicted by the 513th";
    EXPECT_FALSE(state.receive(blobs[2])) << "the third is still remembered";
    EXPECT_EQ(state.remembered_nonces(), kChatNonceMemory);
}

TEST(ChatEnvelope, BytesAsWrittenWithBin8AndBin16)
{
    // 255 is the longest blob whose length fits bin 8's single byte, and 256 is the first that
    // needs bin 16.
    for (std::size_t size : {std::size_t(28), std::size_t(255), std::size_t(256)}) {
        SCOPED_TRACE(size);
        const Bytes blob(size, 0xAB);
        const auto datagram = encode_chat_envelope(blob);
        ASSERT_TRUE(datagram);
        // After the 0x05 comes 0x86, a map of six. 0xdc 0x00 0x20 opens an array of 32 elements,
        // so the hash goes out as 32 separate zero integers and not as a binary value.
        Bytes expected{0x05, 0x86, 0xa4, 'T', 'y', 'p', 'e', 0xa4, 'c',  'h',
                       'a',  't',  0xa4, 'H', 'a', 's', 'h', 0xdc, 0x00, 0x20};
        expected.insert(expected.end(), 32, 0x00);
        // Each text is a key with its length byte, followed by the value where there is one.
        // "Data" is a literal of its own because the D and a after \xa4 would otherwise be read as
        // more hex digits.
        for (const char* text : {"\xa5Total\x01", "\xa5Order", "\xacTotalPackets\x01",
                                 "\xa4"
                                 "Data"}) {
            expected.insert(expected.end(), text, text + std::char_traits<char>::length(text));
            // The value of "Order" is a zero byte, which would end the C string early, so it is
            // added by hand.
            if (std::string(text) == "\xa5Order") {
                expected.push_back(0x00);
            }
        }
        if (size < 256) {
            expected.insert(expected.end(), {0xc4, std::uint8_t(size)});
        } else {
            // The length goes high byte first: 256 becomes c5 01 00.
            expected.insert(expected.end(), {0xc5, std::uint8_t(size >> 8), std::uint8_t(size)});
        }
        expected.insert(expected.end(), blob.begin(), blob.end());
        EXPECT_EQ(*datagram, expected);
    }
}

TEST(ChatSend, TwoSendsToPort3650GroupFirstThenBroadcast)
{
    SharedChatState state(counting_seams(7));
    testing::RecordingNetSender net;
    const auto blob = state.send(net, "booth", "hello");
    ASSERT_TRUE(blob);
    EXPECT_EQ(Bytes(blob->begin(), blob->begin() + 4), (Bytes{0, 0, 0, 7})); // the nonce drawn
    const auto sends = udp_sends(net.posted());
    ASSERT_EQ(sends.size(), 2U);
    EXPECT_EQ(sends[0].port, brv::kChatPort);
    // The group send names its group and leaves the host empty; the broadcast does the reverse.
    EXPECT_EQ(sends[0].group, std::optional<std::string>("239.0.0.1"));
    EXPECT_EQ(sends[0].host, "");
    EXPECT_EQ(sends[1].port, brv::kChatPort);
    EXPECT_EQ(sends[1].group, std::nullopt);
    EXPECT_EQ(sends[1].host, "255.255.255.255");
    // Both datagrams carry the same blob and so the same nonce, which is what lets a receiver that
    // hears both show the message once.
    EXPECT_EQ(sends[0].payload, sends[1].payload);
    EXPECT_EQ(blob_of(sends[0].payload), *blob);
    EXPECT_EQ(state.history(), (std::vector<ChatMessage>{{"booth", "hello", 1700000000}}));
}

TEST(ChatSend, FailuresLogAndLeaveTheHistory)
{
    {
        // A closed network queue: nothing in the history; the nonce stays remembered.
        SharedChatState state(counting_seams());
        testing::RecordingNetSender net;
        net.close();
        LogCapture log({log::logger("chat")});
        EXPECT_FALSE(state.send(net, "booth", "lost"));
        EXPECT_EQ(log.count_starting("error Error sending chat message: "), 1U);
        EXPECT_TRUE(state.history().empty());
        // The nonce is remembered even though posting failed, so an empty history does not mean an
        // empty nonce memory.
        EXPECT_EQ(state.remembered_nonces(), 1U);
        EXPECT_FALSE(state.send_direct(net, "10.0.0.1", "x")); // no server cipher, nothing posted
    }
    {
        // No random bytes: nothing is sent, on either route.
        SharedChatState::Seams seams;
        seams.random = [](std::span<std::uint8_t>) { return false; };
        SharedChatState state(seams);
        // A 16-byte key gives a server cipher. Without it send_direct would fail on the key's
        // length and never get to drawing a nonce.
        state.build_chat_ciphers(std::string("0123456789abcdef"));
        testing::RecordingNetSender net;
        LogCapture log({log::logger("chat")});
        EXPECT_FALSE(state.send(net, "booth", "no nonce"));
        const auto direct = state.send_direct(net, "10.0.0.1", "no nonce");
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error(), "couldn't encrypt the message");
        EXPECT_TRUE(net.posted().empty());
        // One line for each route, since each send draws its own nonce.
        EXPECT_EQ(log.count_starting("error Error drawing a chat nonce"), 2U);
        EXPECT_TRUE(state.history().empty());
        EXPECT_EQ(state.remembered_nonces(), 0U);
    }
}

TEST(ChatState, RestartReplacesTheCiphersAndKeepsNoncesAndHistory)
{
    SharedChatState state(counting_seams());
    testing::RecordingNetSender net;
    ASSERT_TRUE(state.send(net, "a", "before"));
    const Bytes under_new = blob_from_peer(std::string("new key"), "b", "after", 50);
    // The old cipher cannot open this blob. The failure leaves its nonce unremembered, so the same
    // bytes can be accepted once the key has changed.
    EXPECT_FALSE(state.receive(under_new));
    state.build_chat_ciphers(std::string("new key"));
    EXPECT_TRUE(state.receive(under_new));
    // Only the sent message is here: receive returns what it read and does not add it to the
    // history.
    EXPECT_EQ(state.history().size(), 1U);
    // The nonces are 1, from our own send before the key changed, and 50, from the peer.
    EXPECT_EQ(state.remembered_nonces(), 2U);
    // "new key" is seven bytes, enough for the group cipher but not a length the server cipher
    // takes. The 16-byte key that follows is.
    EXPECT_FALSE(state.has_server_cipher());
    state.build_chat_ciphers(std::string("0123456789abcdef"));
    EXPECT_TRUE(state.has_server_cipher());
}

TEST(ChatState, HistoryKeepsTheNewestEntries)
{
    SharedChatState state(counting_seams());
    // Five entries over the limit, numbered from 0, so 0 to 4 are dropped and "5" becomes the
    // oldest.
    for (std::size_t i = 0; i < kChatHistoryLimit + 5; ++i) {
        state.append_history(ChatMessage{"s", std::to_string(i), std::int64_t(i)});
    }
    const auto history = state.history();
    ASSERT_EQ(history.size(), kChatHistoryLimit);
    EXPECT_EQ(history.front().text, "5");
    EXPECT_EQ(history.back().text, std::to_string(kChatHistoryLimit + 4));
}

TEST(ChatReceive, AFloodOfBadDataWarnsAFewTimesWithACount)
{
    SharedChatState state(counting_seams());
    LogCapture log({log::logger("chat")});
    for (int i = 0; i < 200; ++i) {
        // Forty bytes are enough to get past the length check, and each round has different data,
        // so every call reaches decryption and fails there.
        EXPECT_FALSE(state.receive(Bytes(40, std::uint8_t(i))));
    }
    const std::size_t warned = log.count_starting("warning Chat decryption failed: ");
    // The exact number is left open: at least one warning, and at most 10 for 200 failures. Any
    // limit must still let two failures in a row through, because EachCheckInItsOrder expects a
    // line for each.
    EXPECT_GE(warned, 1U);
    EXPECT_LE(warned, 10U);
}

} // namespace
} // namespace qm::web
