// The server's TLS context from the two PEM files: chain and key through our PEM scanner, loaded from
// their DER into OpenSSL, TLS 1.2 at least, ALPN answered with "http/1.1" only.
#include "web/web_tls.hpp"

#include "state/atomic_file.hpp"
#include "util/read_file.hpp"
#include "web/openssl_errors.hpp"
#include "web/pem.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <exception>
#include <string>

namespace qm::web {

namespace ssl = boost::asio::ssl;

namespace {

// The ALPN list in its wire form: one length byte, then the name.
constexpr std::array<unsigned char, 9> kAlpnHttp11 = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// A deleter that takes its OpenSSL free function as a template argument, so it holds no state and
// each alias below is tied to the one function that fits its type.
template <auto Free> struct Freeing
{
    // unique_ptr calls this for a non-null pointer only, so an empty X509Ptr or KeyPtr frees
    // nothing.
    template <class T> void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freeing<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freeing<PKCS8_PRIV_KEY_INFO_free>>;

// For a step "d2i_X509" the text handed to take_openssl_errors is "d2i_X509 failed". Call it right
// after the failing step, before another OpenSSL call can add to the thread's error queue.
Error build_error(std::string_view step)
{
    return make_error("build server config: " + take_openssl_errors(fmt::format("{} failed", step)));
}

Result<std::string> read_whole(const std::filesystem::path& path, std::string_view what)
{
    FileBytes file = read_file_bytes(path);
    // Opening is not enough: bytes that come with an error number are refused too, so a file read
    // in part does not reach the PEM scanner.
    if (!file.opened || file.error_number != 0) {
        return make_error(
            fmt::format("read {} {}: {}", what, path.string(), os_error_text(file.error_number)));
    }
    return std::move(file.bytes);
}

Result<X509Ptr> certificate_from_der(const Der& der)
{
    // d2i_X509 moves this pointer past what it parsed. It has to be a separate variable, because
    // the check below compares it with the end of `der`.
    const unsigned char* in = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (!certificate) {
        return build_error("d2i_X509");
    }
    // Bytes behind the certificate's own DER mean the block is not one certificate.
    if (in != der.data() + der.size()) {
        return make_error("build server config: a CERTIFICATE block holds bytes after its certificate");
    }
    return certificate;
}

// Returns null on failure and leaves OpenSSL's reasons in the error queue, where the caller's
// build_error finds them.
KeyPtr key_from_der(const PemKey& key)
{
    const unsigned char* in = key.der.data();
    const long length = static_cast<long>(key.der.size());
    switch (key.kind) {
    case PemKeyKind::kPkcs8: {
        // PKCS#8 names its algorithm inside, so it is unwrapped first and turned into a key
        // second. The wrapper is freed on return; the key does not depend on it.
        Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, length));
        return KeyPtr(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
    }
    case PemKeyKind::kPkcs1Rsa:
        // A PKCS#1 block does not say that it is RSA, so the type comes from the block's kind.
        return KeyPtr(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &in, length));
    case PemKeyKind::kSec1Ec:
        return KeyPtr(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &in, length));
    }
    return nullptr;
}

// Picks "http/1.1" when the client offers it; otherwise the handshake goes on without ALPN.
int select_http11(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                  unsigned int offered_length, void*)
{
    unsigned char* chosen = nullptr;
    // Our list goes first, so our order decides. Without a common name the function may still set
    // `chosen`, which is why the outcome is tested before `*out` is written.
    const int outcome =
        SSL_select_next_proto(&chosen, out_length, kAlpnHttp11.data(),
                              static_cast<unsigned int>(kAlpnHttp11.size()), offered, offered_length);
    if (outcome != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

// Needs at least one certificate in `chain`, since front() is read unchecked. The certificate is
// loaded before the key, so that the two can be compared.
Result<std::shared_ptr<ssl::context>> build_context(const std::vector<Der>& chain, const PemKey& key)
{
    // The error queue belongs to the thread: entries left by earlier work would otherwise show up
    // in this build's messages.
    ERR_clear_error();
    std::shared_ptr<ssl::context> context;
    try {
        context = std::make_shared<ssl::context>(ssl::context::tls_server);
    } catch (const std::exception& e) {
        ERR_clear_error();
        return make_error(fmt::format("build server config: {}", e.what()));
    }
    SSL_CTX* ctx = context->native_handle();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        return build_error("SSL_CTX_set_min_proto_version");
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

    // The first block is the server's own certificate; the blocks after it are sent as its chain,
    // in file order.
    auto leaf = certificate_from_der(chain.front());
    if (!leaf) {
        return make_error(leaf.error());
    }
    // This call takes its own reference, so `leaf` still frees its share at the end of the
    // function.
    if (SSL_CTX_use_certificate(ctx, leaf->get()) != 1) {
        return build_error("SSL_CTX_use_certificate");
    }
    // A file of three blocks adds numbers 1 and 2 here. Each is released from its pointer only
    // after the add succeeded, so a failed add still frees it.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto extra = certificate_from_der(chain[i]);
        if (!extra) {
            return make_error(extra.error());
        }
        // On success the context owns the certificate.
        if (SSL_CTX_add0_chain_cert(ctx, extra->get()) != 1) {
            return build_error("SSL_CTX_add0_chain_cert");
        }
        (void)extra->release();
    }
    KeyPtr private_key = key_from_der(key);
    // A key that could not be parsed is reported under this step's name as well; the test for null
    // comes first, so OpenSSL is not called without a key.
    if (!private_key || SSL_CTX_use_PrivateKey(ctx, private_key.get()) != 1) {
        return build_error("SSL_CTX_use_PrivateKey");
    }
    // Compares the key with the certificate loaded above, so files that do not belong together
    // fail here and not at a browser's handshake.
    if (SSL_CTX_check_private_key(ctx) != 1) {
        return build_error("SSL_CTX_check_private_key");
    }
    SSL_CTX_set_alpn_select_cb(ctx, select_http11, nullptr);
    // SSL_get_error reads the same queue, so nothing is left behind to be taken for a later
    // connection's failure.
    ERR_clear_error();
    return context;
}

} // namespace

Result<std::shared_ptr<ssl::context>> build_web_tls_context(const std::optional<CertificatePaths>& paths)
{
    if (!paths) {
        return make_error("Could not locate or generate TLS cert");
    }
    auto certificate_text = read_whole(paths->certificate, "cert");
    if (!certificate_text) {
        return make_error(certificate_text.error());
    }
    // Both files are read before either is parsed: an unreadable key file is reported ahead of a
    // malformed certificate.
    auto key_text = read_whole(paths->key, "key");
    if (!key_text) {
        return make_error(key_text.error());
    }
    auto chain = pem_certificate_chain(*certificate_text);
    if (!chain) {
        // A text without a block of the kind is said as it is; the others say what is wrong with a block.
        const bool none = chain.error() == kNoCertificatesText;
        return make_error(none ? chain.error() : fmt::format("parse cert: {}", chain.error()));
    }
    auto key = pem_private_key(*key_text);
    // Wiped before the result is looked at, so a failed parse clears the text too. Nothing below
    // may read `key_text`. OPENSSL_cleanse is used because a plain memset could be optimised away.
    OPENSSL_cleanse(key_text->data(), key_text->size());
    if (!key) {
        const bool none = key.error() == kNoPrivateKeyText;
        return make_error(none ? key.error() : fmt::format("parse key: {}", key.error()));
    }
    auto context = build_context(*chain, *key);
    // The DER is wiped whether the build succeeded or not; the context holds its own parsed key by
    // then.
    OPENSSL_cleanse(key->der.data(), key->der.size());
    return context;
}

} // namespace qm::web
