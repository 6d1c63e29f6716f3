// The NDI output's feature.
#include "ndi/ndi_feature.hpp"

#include "ndi/ndi_output_thread.hpp"
#include "ndi/ndi_service.hpp"
#include "ndi/ndi_ui_side.hpp"

#include <utility>

namespace qm::ndi {

namespace {

// Hands one shared output slot to a service, a UI side and a release step, so that all three work
// on the same output. The release step captures its own reference to the slot, so it can still run
// after the feature itself is gone.
class NdiFeature final : public services::Feature
{
  public:
    explicit NdiFeature(std::shared_ptr<SharedNdiOutput> ndi) : ndi_(std::move(ndi)) {}
    std::string_view name() const override { return "NDI"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<NdiService>(ndi_));
    }
    void start_ui(services::UiSideContext& context) const override { start_ndi_ui_side(context, ndi_); }
    void add_releases(std::vector<services::ReleaseStep>& steps) const override
    {
        steps.push_back({"the NDI output thread", [ndi = ndi_] { store_ndi_output(*ndi, nullptr); }});
    }

  private:
    std::shared_ptr<SharedNdiOutput> ndi_;
};

} // namespace

std::shared_ptr<const services::Feature> make_ndi_feature(std::shared_ptr<SharedNdiOutput> ndi)
{
    // A null slot is replaced here, so the release step can dereference it unchecked.
    if (!ndi) {
        ndi = std::make_shared<SharedNdiOutput>();
    }
    return std::make_shared<NdiFeature>(std::move(ndi));
}

} // namespace qm::ndi
