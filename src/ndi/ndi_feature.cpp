// The NDI output's feature.
#include "ndi/ndi_feature.hpp"

#include "ndi/ndi_service.hpp"

namespace qm::ndi {

namespace {

class NdiFeature final : public services::Feature
{
  public:
    explicit NdiFeature(NdiOutput* ndi) : ndi_(ndi) {}
    std::string_view name() const override { return "NDI"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<NdiService>(ndi_));
    }

  private:
    NdiOutput* ndi_;
};

} // namespace

std::shared_ptr<const services::Feature> make_ndi_feature(NdiOutput* ndi)
{
    return std::make_shared<NdiFeature>(ndi);
}

} // namespace qm::ndi
