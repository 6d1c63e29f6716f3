// The web server's TLS configuration from the two files: the reason texts of every way it fails, the
// key kinds it takes, and a handshake over a socket pair with ALPN answered "http/1.1" only.
#include "web/web_tls.hpp"

#include "support/asio_run.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "web/pem.hpp"
#include "web/web_certificate_files.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::web {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

void openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = test::run_to_end(argv, 60s);
    ASSERT_TRUE(run && run->exit_code == 0) << "openssl " << arguments.front() << " failed";
}

// Our own pair in one folder, another pair in a second, and files the cases write over copies of them.
class WebTls : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto ours = ensure_web_certificate(temp.path() / "ours");
        auto other = ensure_web_certificate(temp.path() / "other");
        ASSERT_TRUE(ours && other);
        pair = *ours;
        foreign_key = other->key;
    }

    // A certificate and key file of the case's own, with these texts.
    CertificatePaths files(const std::string& certificate, const std::string& key)
    {
        const fs::path folder = temp.path() / ("case-" + std::to_string(++cases));
        CertificatePaths paths{folder / "cert.pem", folder / "key.pem"};
        write_text(paths.certificate, certificate);
        write_text(paths.key, key);
        return paths;
    }

    TempDir temp{"qm-web-tls"};
    CertificatePaths pair;
    fs::path foreign_key;
    int cases = 0;
};

struct ReasonCase
{
    const char* name;
    std::function<std::optional<CertificatePaths>()> paths;
    std::string reason; // the whole text, or its beginning when `prefix`
    bool prefix = false;
};

TEST_F(WebTls, EachFailureGivesItsReasonText)
{
    const std::string certificate = read_text(pair.certificate);
    const std::string key = read_text(pair.key);
    const fs::path missing = temp.path() / "nowhere" / "cert.pem";
    const std::vector<ReasonCase> cases = {
        {"no paths", [] { return std::nullopt; }, "Could not locate or generate TLS cert"},
        {"certificate file missing",
         [&] {
             return CertificatePaths{missing, pair.key};
         },
         "read cert " + missing.string() + ": No such file or directory (os error 2)"},
        {"key file a folder",
         [&] {
             return CertificatePaths{pair.certificate, temp.path()};
         },
         "read key " + temp.path().string() + ": Is a directory (os error 21)"},
        {"empty key file", [&] { return files(certificate, ""); }, "no private key found in key file"},
        {"no CERTIFICATE block", [&] { return files(key, key); }, "no certificates found in cert file"},
        {"broken certificate block",
         [&] { return files("-----BEGIN CERTIFICATE-----\nMII%\n-----END CERTIFICATE-----\n", key); },
         "parse cert: ", true},
        {"key block without its END line",
         [&] { return files(certificate, key.substr(0, key.find("-----END"))); }, "parse key: ", true},
        {"foreign key", [&] { return files(certificate, read_text(foreign_key)); },
         "build server config: ", true},
        {"a certificate block that is no certificate",
         [&] {
             return files(pem_block("CERTIFICATE", Der{0x30, 0x03, 0x02, 0x01, 0x01}), key);
         },
         "build server config: ", true},
        {"a key block that is no key",
         [&] {
             return files(certificate, pem_block("PRIVATE KEY", Der{1, 2, 3}));
         },
         "build server config: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = build_web_tls_context(c.paths());
        ASSERT_FALSE(context.has_value());
        if (c.prefix) {
            EXPECT_TRUE(context.error().starts_with(c.reason)) << context.error();
            EXPECT_GT(context.error().size(), c.reason.size()) << "the reason says more";
        } else {
            EXPECT_EQ(context.error(), c.reason);
        }
    }
}

TEST_F(WebTls, TakesOurPairAChainAndRsaAndEcKeysMadeByOpenssl)
{
    const auto ours = build_web_tls_context(pair);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    EXPECT_EQ(SSL_CTX_get_min_proto_version((*ours)->native_handle()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode((*ours)->native_handle()), SSL_VERIFY_NONE);

    // The second certificate of the file goes out as the chain behind the first.
    const std::string other_certificate = read_text(foreign_key.parent_path() / "webserver-cert.pem");
    const auto chained = build_web_tls_context(
        files("leaf\n" + read_text(pair.certificate) + other_certificate, read_text(pair.key)));
    ASSERT_TRUE(chained.has_value()) << chained.error();
    STACK_OF(X509)* chain = nullptr;
    ASSERT_EQ(SSL_CTX_get0_chain_certs((*chained)->native_handle(), &chain), 1);
    EXPECT_EQ(sk_X509_num(chain), 1);

    const fs::path folder = temp.path() / "openssl";
    fs::create_directories(folder);
    const auto file = [&](const char* name) { return (folder / name).string(); };
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("rsa8.pem"), "-out",
             file("rsa.crt"), "-subj", "/CN=rsa", "-days", "2"});
    openssl({"rsa", "-in", file("rsa8.pem"), "-traditional", "-out", file("rsa1.pem")});
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes", "-keyout",
             file("ec8.pem"), "-out", file("ec.crt"), "-subj", "/CN=ec", "-days", "2"});
    openssl({"ec", "-in", file("ec8.pem"), "-out", file("sec1.pem")});
    struct KeyFile
    {
        const char* certificate;
        const char* key;
        const char* begins;
    };
    for (const KeyFile& k : {KeyFile{"rsa.crt", "rsa1.pem", "-----BEGIN RSA PRIVATE KEY-----"},
                             KeyFile{"rsa.crt", "rsa8.pem", "-----BEGIN PRIVATE KEY-----"},
                             KeyFile{"ec.crt", "sec1.pem", "-----BEGIN EC PRIVATE KEY-----"}}) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(read_text(folder / k.key).starts_with(k.begins));
        const auto context = build_web_tls_context(CertificatePaths{folder / k.certificate, folder / k.key});
        EXPECT_TRUE(context.has_value()) << context.error();
    }
    // An EC key of the other certificate is refused by the kind's own loader, not mistaken for a match.
    const auto crossed = build_web_tls_context(CertificatePaths{folder / "rsa.crt", folder / "sec1.pem"});
    ASSERT_FALSE(crossed.has_value());
    EXPECT_TRUE(crossed.error().starts_with("build server config: ")) << crossed.error();
}

using LocalSocket = asio::local::stream_protocol::socket;

struct Handshake
{
    bool done = false;
    bool ok = false;
    std::string alpn;
    int version = 0;
};

// One handshake over a socket pair: the server with our context, a client offering `offered` (ALPN
// wire form) and speaking at most `max_version` (0: any).
Handshake handshake(asio::ssl::context& server_context, const std::string& offered, int max_version = 0)
{
    asio::io_context io;
    LocalSocket server_socket(io);
    LocalSocket client_socket(io);
    asio::local::connect_pair(server_socket, client_socket);

    asio::ssl::context client_context(asio::ssl::context::tls_client);
    client_context.set_verify_mode(asio::ssl::verify_none);
    if (max_version != 0) {
        SSL_CTX_set_min_proto_version(client_context.native_handle(), 0);
        SSL_CTX_set_max_proto_version(client_context.native_handle(), max_version);
        SSL_CTX_set_security_level(client_context.native_handle(), 0);
    }
    asio::ssl::stream<LocalSocket&> server(server_socket, server_context);
    asio::ssl::stream<LocalSocket&> client(client_socket, client_context);
    if (!offered.empty()) {
        SSL_set_alpn_protos(client.native_handle(), reinterpret_cast<const unsigned char*>(offered.data()),
                            static_cast<unsigned int>(offered.size()));
    }
    Handshake server_side;
    Handshake client_side;
    server.async_handshake(asio::ssl::stream_base::server, [&](const boost::system::error_code& ec) {
        server_side.done = true;
        server_side.ok = !ec;
        if (ec) {
            // The client waits for an answer that a failed server handshake never sends.
            client_socket.close();
        }
    });
    client.async_handshake(asio::ssl::stream_base::client, [&](const boost::system::error_code& ec) {
        client_side.done = true;
        client_side.ok = !ec;
    });
    EXPECT_TRUE(test::run_until(io, [&] { return server_side.done && client_side.done; }));
    const unsigned char* selected = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(client.native_handle(), &selected, &length);
    client_side.alpn.assign(reinterpret_cast<const char*>(selected), length);
    client_side.version = SSL_version(client.native_handle());
    client_side.ok = client_side.ok && server_side.ok;
    return client_side;
}

TEST_F(WebTls, HandshakeAnswersAlpnWithHttp11OnlyAndRefusesOldProtocols)
{
    const auto context = build_web_tls_context(pair);
    ASSERT_TRUE(context.has_value()) << context.error();
    using namespace std::string_literals;
    struct AlpnCase
    {
        const char* name;
        std::string offered;
        std::string selected;
    };
    for (const AlpnCase& c : {AlpnCase{"h2 and http/1.1", "\x02h2\x08http/1.1"s, "http/1.1"},
                              AlpnCase{"http/1.1 first", "\x08http/1.1\x02h2"s, "http/1.1"},
                              AlpnCase{"only h2", "\x02h2"s, ""}, AlpnCase{"no ALPN", ""s, ""}}) {
        SCOPED_TRACE(c.name);
        const Handshake result = handshake(**context, c.offered);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.alpn, c.selected);
        EXPECT_EQ(result.version, TLS1_3_VERSION);
    }
    EXPECT_TRUE(handshake(**context, "", TLS1_2_VERSION).ok);
    EXPECT_FALSE(handshake(**context, "", TLS1_1_VERSION).ok);
}

} // namespace
} // namespace qm::web
