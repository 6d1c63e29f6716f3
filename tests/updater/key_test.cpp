// Strict base64 and the update key: RFC 8032's vectors parse and verify, a key from the openssl CLI
// parses and verifies its own signature, and every refusal has its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <openssl/evp.h>

#include "support/files.hpp"
#include "updater/base64.hpp"
#include "updater/key.hpp"
#include "updater/update_check.hpp"

namespace qm::updater {
namespace {

// Two digits make one byte, so "af82" gives 0xaf and 0x82. An odd last digit would be ignored, and
// stoi throws when a pair doesn't start with a hex digit.
std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Encodes with OpenSSL and not with the project's own code, so an error in decode_base64 can't
// cancel itself out in these tests.
std::string to_base64(std::string_view bytes)
{
    // Four characters for each started group of three bytes, plus one for the zero that
    // EVP_EncodeBlock appends. For a 32-byte key that is 4 * 11 + 1 = 45; the call returns 44, and
    // the resize drops the zero.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

TEST(DecodeBase64, Table)
{
    struct Case
    {
        std::string text;
        std::optional<std::string> bytes; // nothing: refused
        std::string error;
    };
    // What is left after the full groups of four decides the message: two or three characters lack
    // padding, while one holds just 6 bits and can't make a byte, so it is truncated. The
    // non-canonical rows have unused low bits that aren't zero: R is 17, binary 010001, and "YR=="
    // uses only its first two bits.
    const Case cases[] = {
        {"", std::string(), ""},
        {"AAAA", std::string(3, '\0'), ""},
        {"/+9z", "\xff\xef\x73", ""},
        {"YQ==", "a", ""},
        {"YWI=", "ab", ""},
        {"YWJj", "abc", ""},
        {"YQ", std::nullopt, "missing padding"},
        {"YWI", std::nullopt, "missing padding"},
        {"YQ=", std::nullopt, "missing padding"},
        {"YWI==", std::nullopt, "extra padding"},
        {"YWJj=", std::nullopt, "extra padding"},
        {"=", std::nullopt, "extra padding"},
        {"Y===", std::nullopt, "misplaced padding at 1"},
        {"YQ==YQ==", std::nullopt, "misplaced padding at 2"},
        {"Y", std::nullopt, "truncated input"},
        {"YWJjZ", std::nullopt, "truncated input"},
        {"YR==", std::nullopt, "non-canonical trailing bits"},
        {"YWJ=", std::nullopt, "non-canonical trailing bits"},
        {"AAAAAAAAAAAA*AAA", std::nullopt, "invalid character at 12"},
        {"YW-j", std::nullopt, "invalid character at 2"}, // URL-safe alphabet
        {"YW_j", std::nullopt, "invalid character at 2"},
        {"YW Jj", std::nullopt, "invalid character at 2"}, // no white space inside
        {"YWJj\n", std::nullopt, "invalid character at 4"},
        {"\xc3\xa9WJj", std::nullopt, "invalid character at 0"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64(c.text);
        // Tests whether bytes are expected, not whether there are any: the empty text decodes
        // successfully to an empty string.
        if (c.bytes) {
            ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
            EXPECT_EQ(*decoded, *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(decoded) << c.text;
            EXPECT_EQ(decoded.error(), c.error) << c.text;
        }
    }
}

// RFC 8032, section 7.1, tests 1 to 3.
TEST(UpdatePublicKey, Rfc8032VectorsParseAndVerify)
{
    struct Vector
    {
        const char* public_key;
        const char* message;
        const char* signature;
    };
    // The messages are 0, 1 and 2 bytes long, so verifying an empty message is covered too.
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
         "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& v : vectors) {
        const auto raw = from_hex(v.public_key);
        const auto key = parse_update_public_key(to_base64(raw));
        ASSERT_TRUE(key) << v.public_key << ": " << key.error();
        // The parsed key must give back the same 32 bytes, with nothing normalised on the way.
        EXPECT_EQ(key->raw(), raw);
        const auto message = from_hex(v.message);
        auto signature = from_hex(v.signature);
        EXPECT_TRUE(key->verify(message, signature)) << v.public_key;
        EXPECT_FALSE(key->verify(message + "x", signature)) << v.public_key;
        // One changed bit in the signature has to be enough for a refusal, just as one added
        // character in the message is.
        signature[10] = static_cast<char>(signature[10] ^ 1);
        EXPECT_FALSE(key->verify(message, signature)) << v.public_key;
        EXPECT_FALSE(key->verify(message, signature.substr(0, 63))) << v.public_key;
    }
}

TEST(UpdatePublicKey, RefusalsAndWhiteSpace)
{
    const std::string good =
        to_base64(from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    // The y coordinate is stored with its lowest byte first, and the top bit of the last byte is
    // the sign of x. These bytes are exactly 2^255 - 19, the smallest value that is out of range.
    std::string y_is_p(32, '\xff');
    y_is_p[0] = '\xed';
    y_is_p[31] = '\x7f';
    // y = 1 is the curve's neutral point, whose x is 0. It is accepted as it stands, but with the
    // sign bit set it is refused, because 0 has no negative form.
    std::string identity(32, '\0');
    identity[0] = '\x01';
    std::string identity_with_sign = identity;
    identity_with_sign[31] = '\x80';
    std::string two(32, '\0');
    two[0] = '\x02';
    struct Case
    {
        std::string text;
        std::string error; // empty: accepted
    };
    // The good key is 44 characters with one padding sign at the end, so cutting it to 43 removes
    // just that sign. White space, the Unicode kinds included, is trimmed at both ends but refused
    // inside. An empty text is valid base64 for 0 bytes and so gets the length message.
    const Case cases[] = {
        {good, ""},
        {good + "\n", ""},
        {" \t" + good + "\r\n", ""},
        {"\u3000" + good + "\u00A0", ""},
        {to_base64(identity), ""},
        {good.substr(0, 43), "the public key isn't valid base64: missing padding"},
        {good.substr(0, 20) + " " + good.substr(20),
         "the public key isn't valid base64: invalid character at 20"},
        {to_base64(std::string(33, 'k')), "the public key is 33 bytes, not 32"},
        {to_base64(std::string(31, 'k')), "the public key is 31 bytes, not 32"},
        {"", "the public key is 0 bytes, not 32"},
        {to_base64(two), "the public key isn't a valid Ed25519 key: no point on the curve has this y"},
        {to_base64(y_is_p), "the public key isn't a valid Ed25519 key: y is not below 2^255 - 19"},
        {to_base64(identity_with_sign),
         "the public key isn't a valid Ed25519 key: x is 0 but its sign bit is set"},
    };
    for (const auto& c : cases) {
        const auto key = parse_update_public_key(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(key) << c.text << ": " << key.error();
        } else {
            ASSERT_FALSE(key) << c.text;
            EXPECT_EQ(key.error(), c.error) << c.text;
        }
    }
}

// Checks the key this build is configured with; one that doesn't parse would make an install fail
// before its first request, as the unreadable key does in the install tests.
TEST(UpdatePublicKey, BuiltInKeyParses)
{
    const auto key = parse_update_public_key(QM_UPDATE_PUBLIC_KEY);
    EXPECT_TRUE(key) << key.error();
}

// A key pair made by the openssl CLI: its raw public half in base64 parses, and verifies a signature the
// CLI made.
TEST(UpdatePublicKey, KeyFromTheOpensslCli)
{
    const test::TempDir dir("qm-update-key");
    const auto at = [&](const char* name) { return (dir.path() / name).string(); };
    test::write_text(at("message"), "an update's bytes\n");
    // The commands are joined with &&, so the first that fails ends the chain and gives a non-zero
    // status. Ed25519 signs the message itself and not a digest made beforehand, hence -rawin.
    const std::string commands = "openssl genpkey -algorithm ed25519 -out '" + at("key.pem") +
                                 "' && openssl pkey -in '" + at("key.pem") + "' -pubout -outform DER -out '" +
                                 at("public.der") + "' && openssl pkeyutl -sign -rawin -inkey '" +
                                 at("key.pem") + "' -in '" + at("message") + "' -out '" + at("signature") +
                                 "'";
    ASSERT_EQ(std::system(commands.c_str()), 0);
    const auto der = test::read_text(at("public.der"));
    ASSERT_EQ(der.size(), 44U); // the SubjectPublicKeyInfo's 12 bytes, then the key
    // Skipping 12 of the 44 bytes leaves the 32 of the raw key. The added line break is what a key
    // copied from a file would have, and it is trimmed.
    const auto key = parse_update_public_key(to_base64(der.substr(12)) + "\n");
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(key->verify(test::read_text(at("message")), test::read_text(at("signature"))));
    EXPECT_FALSE(key->verify("another update\n", test::read_text(at("signature"))));
}

} // namespace
} // namespace qm::updater
