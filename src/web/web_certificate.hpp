// The web server's certificate and key, made once at start-up when missing.
#pragma once

#include "util/result.hpp"

namespace qm::web {

// Thread-safe: no (start-up only).
class WebCertificate
{
  public:
    virtual ~WebCertificate() = default;
    // The web server's certificate and key; failures are the callee's to log.
    virtual Result<void> ensure_web_certificate() = 0;
};

} // namespace qm::web
