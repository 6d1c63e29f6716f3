// The support feature: the support desk's network service, the desk aimed at the build's endpoint and
// support client.
#include "net/support/support_feature.hpp"

#include "net/support/support_desk.hpp"
#include "net/support/support_service.hpp"

#include <cstdlib>

#ifndef QM_FEEDBACK_ENDPOINT
#define QM_FEEDBACK_ENDPOINT ""
#endif
#ifndef QM_SUPPORT_CLIENT_URL
#define QM_SUPPORT_CLIENT_URL ""
#endif
#ifndef QM_SUPPORT_PAGE_URL
#define QM_SUPPORT_PAGE_URL ""
#endif

namespace qm::support {

namespace {

// As the sharing connection does: SSL_CERT_FILE or SSL_CERT_DIR, when set, replace the system's store.
HttpTrust trust_from_environment()
{
    HttpTrust trust;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
        trust.ca_file = file;
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
        trust.ca_dir = dir;
    }
    return trust;
}

class SupportFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "support"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        SupportDeskOptions options;
        options.feedback_endpoint = feedback_endpoint();
        options.config_dir = world.config_dir;
        options.worker = world.worker;
        options.trust = trust_from_environment();
        options.client_url = QM_SUPPORT_CLIENT_URL;
        options.page_url = QM_SUPPORT_PAGE_URL;
        list.add(make_service(std::make_shared<HttpSupportDesk>(std::move(options))));
    }
};

} // namespace

std::string feedback_endpoint()
{
    return QM_FEEDBACK_ENDPOINT;
}

std::shared_ptr<const services::Feature> make_support_feature()
{
    return std::make_shared<SupportFeature>();
}

} // namespace qm::support
