// The PEM scanner: the certificate chain and the first private key read out of a file's text, what
// makes a block malformed, and the blocks we write read back as they went in.
#include "web/pem.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace qm::web {
namespace {

Der bytes(std::size_t size, std::uint8_t first)
{
    Der der(size);
    std::iota(der.begin(), der.end(), first);
    return der;
}

const Der kFirst = bytes(70, 1);
const Der kSecond = bytes(130, 90);
const Der kKey = bytes(40, 200);

std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

// One line of base64, however long, as some tools write it.
std::string one_line(const std::string& label, const Der& der)
{
    std::string block = pem_block(label, der);
    const auto body_start = block.find('\n') + 1;
    const auto body_end = block.find("-----END");
    std::string body = block.substr(body_start, body_end - body_start);
    std::erase(body, '\n');
    return block.substr(0, body_start) + body + "\n" + block.substr(body_end);
}

struct ChainCase
{
    const char* name;
    std::string text;
    std::vector<Der> chain; // empty: an error is expected
    const char* error_part = "";
};

TEST(PemCertificateChain, ReadsEveryCertificateBlockInOrderOrSaysWhatIsWrong)
{
    const std::string first = pem_block("CERTIFICATE", kFirst);
    const std::string second = pem_block("CERTIFICATE", kSecond);
    const std::string key = pem_block("PRIVATE KEY", kKey);
    const std::vector<ChainCase> cases = {
        {"two certificates around a key and text",
         "Certificate:\n    Data: ...\n" + first + key + "\n" + second,
         {kFirst, kSecond}},
        {"CRLF line ends", crlf(first + second), {kFirst, kSecond}},
        {"trailing blanks and no last line feed", first.substr(0, first.size() - 1) + " \t", {kFirst}},
        {"one long base64 line", one_line("CERTIFICATE", kSecond), {kSecond}},
        {"an empty text", "", {}, "no certificates found in cert file"},
        {"only a key", key, {}, "no certificates found in cert file"},
        {"a character outside base64",
         "-----BEGIN CERTIFICATE-----\nAB*D\n-----END CERTIFICATE-----\n",
         {},
         "outside base64"},
        {"padding inside the text",
         "-----BEGIN CERTIFICATE-----\nAB=CAAAA\n-----END CERTIFICATE-----\n",
         {},
         "outside base64"},
        {"a length not a multiple of four",
         "-----BEGIN CERTIFICATE-----\nABCDE\n-----END CERTIFICATE-----\n",
         {},
         "not end evenly"},
        {"three padding characters",
         "-----BEGIN CERTIFICATE-----\nA===\n-----END CERTIFICATE-----\n",
         {},
         "not end evenly"},
        {"an empty body", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", {}, "is empty"},
        {"no END line", first + second.substr(0, second.find("-----END")), {}, "has no END line"},
        {"an END line of another label",
         "-----BEGIN CERTIFICATE-----\nAAEC\n-----END X509 CRL-----\n",
         {},
         "ends with another label"},
        {"an unended block of another kind before a certificate",
         "-----BEGIN FOO-----\nAAEC\n" + first,
         {},
         "ends with another label"},
        {"header lines",
         "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\nAAEC\n-----END CERTIFICATE-----\n",
         {},
         "header lines"},
        {"a good block before a bad one",
         first + "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n",
         {},
         "line 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = pem_certificate_chain(c.text);
        if (c.chain.empty()) {
            ASSERT_FALSE(chain.has_value());
            EXPECT_NE(chain.error().find(c.error_part), std::string::npos) << chain.error();
        } else {
            ASSERT_TRUE(chain.has_value()) << chain.error();
            EXPECT_EQ(*chain, c.chain);
        }
    }
}

struct KeyCase
{
    const char* name;
    std::string text;
    std::optional<PemKey> key;
    const char* error_part = "";
};

TEST(PemPrivateKey, TakesTheFirstKeyOfAnyOfTheThreeKindsOrSaysWhatIsWrong)
{
    const std::string certificate = pem_block("CERTIFICATE", kFirst);
    const std::vector<KeyCase> cases = {
        {"PKCS#8", pem_block("PRIVATE KEY", kKey), PemKey{PemKeyKind::kPkcs8, kKey}},
        {"PKCS#1 RSA", certificate + pem_block("RSA PRIVATE KEY", kKey), PemKey{PemKeyKind::kPkcs1Rsa, kKey}},
        {"SEC1 EC", crlf(pem_block("EC PARAMETERS", kFirst) + pem_block("EC PRIVATE KEY", kKey)),
         PemKey{PemKeyKind::kSec1Ec, kKey}},
        {"the first of two, a broken block after it unread",
         pem_block("EC PRIVATE KEY", kKey) + pem_block("PRIVATE KEY", kSecond) +
             "-----BEGIN PRIVATE KEY-----\n",
         PemKey{PemKeyKind::kSec1Ec, kKey}},
        {"an empty file", "", std::nullopt, "no private key found in key file"},
        {"only a certificate", certificate, std::nullopt, "no private key found in key file"},
        {"an encrypted PKCS#8 key", pem_block("ENCRYPTED PRIVATE KEY", kKey), std::nullopt,
         "no private key found in key file"},
        {"garbage base64", "-----BEGIN PRIVATE KEY-----\nMIIB!!!!\n-----END PRIVATE KEY-----\n", std::nullopt,
         "outside base64"},
        {"no END line", "-----BEGIN RSA PRIVATE KEY-----\nAAEC\n", std::nullopt, "has no END line"},
        {"a legacy encrypted key",
         "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nAAEC\n"
         "-----END RSA PRIVATE KEY-----\n",
         std::nullopt, "header lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = pem_private_key(c.text);
        if (!c.key) {
            ASSERT_FALSE(key.has_value());
            EXPECT_NE(key.error().find(c.error_part), std::string::npos) << key.error();
        } else {
            ASSERT_TRUE(key.has_value()) << key.error();
            EXPECT_EQ(*key, *c.key);
        }
    }
}

TEST(PemBlock, WritesSixtyFourColumnLinesEndedByLineFeedsThatReadBack)
{
    EXPECT_EQ(pem_block("CERTIFICATE", Der{0, 1, 2, 3}),
              "-----BEGIN CERTIFICATE-----\nAAECAw==\n-----END CERTIFICATE-----\n");
    // 48 bytes fill one line of 64 characters exactly; the sizes around it end a line early or late.
    for (const std::size_t size : {1U, 2U, 3U, 47U, 48U, 49U, 96U, 1000U}) {
        SCOPED_TRACE(size);
        const Der der = bytes(size, static_cast<std::uint8_t>(size));
        const std::string text = pem_block("CERTIFICATE", der);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        std::size_t start = 0;
        std::size_t lines = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            const std::string line = text.substr(start, end - start);
            if (!line.starts_with("-----")) {
                EXPECT_LE(line.size(), 64U);
                EXPECT_TRUE(line.size() == 64 || text.compare(end + 1, 8, "-----END") == 0) << line;
            }
            start = end + 1;
            ++lines;
        }
        EXPECT_EQ(start, text.size()) << "the last line is ended";
        const std::size_t base64_length = 4 * ((size + 2) / 3);
        EXPECT_EQ(lines, 2 + (base64_length + 63) / 64);
        const auto chain = pem_certificate_chain(text);
        ASSERT_TRUE(chain.has_value()) << chain.error();
        EXPECT_EQ(*chain, std::vector<Der>{der});
    }
}

} // namespace
} // namespace qm::web
