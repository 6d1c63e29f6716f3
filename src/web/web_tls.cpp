// The web server's TLS configuration (temporary: the two PEM files as OpenSSL reads them).
#include "web/web_tls.hpp"

#include <openssl/ssl.h>

#include <cstring>

namespace ssl = boost::asio::ssl;

namespace qm::web {

namespace {

int select_http11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                  unsigned int inlen, void*)
{
    static constexpr unsigned char kOffered[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outlen, kOffered, sizeof kOffered, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

Result<std::shared_ptr<ssl::context>> build_web_tls_context(const std::optional<CertificatePaths>& paths)
{
    if (!paths) {
        return make_error("Could not locate or generate TLS cert");
    }
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        context->use_certificate_chain_file(paths->certificate.string());
        context->use_private_key_file(paths->key.string(), ssl::context::pem);
        SSL_CTX_set_alpn_select_cb(context->native_handle(), &select_http11, nullptr);
        return context;
    } catch (const std::exception& error) {
        return make_error(std::string("build server config: ") + error.what());
    }
}

} // namespace qm::web
