// The web certificate's stand-in: nothing to make.
#include "web/web_certificate_stand_in.hpp"

namespace qm::web {

std::optional<CertificatePaths> WebCertificateStandIn::ensure_web_certificate(const std::optional<std::filesystem::path>&)
{
    return std::nullopt;
}

} // namespace qm::web
