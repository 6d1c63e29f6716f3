// The support feature: the support desk's network service (the stand-in in this build).
#include "net/support/support_feature.hpp"

#include "net/support/support_service.hpp"
#include "net/support/support_stand_in.hpp"

namespace qm::support {

namespace {

class SupportFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "support"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        (void)world;
        list.add(make_service(std::make_shared<SupportDeskStandIn>()));
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_support_feature()
{
    return std::make_shared<SupportFeature>();
}

} // namespace qm::support
