// The web certificate's stand-in until the web server lands: makes no file.
#pragma once

#include "web/web_certificate.hpp"

namespace qm::web {

class WebCertificateStandIn final : public WebCertificate
{
  public:
    std::optional<CertificatePaths> ensure_web_certificate(const std::optional<std::filesystem::path>&) override;
};

} // namespace qm::web
