// The web server's TLS configuration, read from the certificate files at each start of the server.
#pragma once

#include "util/result.hpp"
#include "web/web_certificate.hpp"

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>

namespace qm::web {

// Every CERTIFICATE block of the certificate file as the chain, the first private key of the key file
// (PKCS#8, PKCS#1 RSA or SEC1 EC), TLS 1.2 at least, no client certificates, ALPN "http/1.1" only.
// The error is the reason text the server logs ("Could not locate or generate TLS cert" when `paths` is
// none, "read cert {}: {}", "parse key: {}", "build server config: {}", ...). Thread-safe: yes.
Result<std::shared_ptr<boost::asio::ssl::context>>
build_web_tls_context(const std::optional<CertificatePaths>& paths);

} // namespace qm::web
