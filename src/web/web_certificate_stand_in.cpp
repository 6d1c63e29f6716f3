// The web certificate's stand-in: nothing to make.
#include "web/web_certificate_stand_in.hpp"

namespace qm::web {

Result<void> WebCertificateStandIn::ensure_web_certificate()
{
    return {};
}

} // namespace qm::web
