// The NDI service's restart step.
#include "ndi/ndi_service.hpp"

namespace qm::ndi {

void NdiService::restart(const Settings& s, const services::RestartContext&)
{
    if (ndi_ == nullptr) {
        return;
    }
    ndi_->set_enabled(s.ndi_enabled);
    ndi_->set_frame_rate(s.ndi_frame_rate.value_or(30.0));
    ndi_->set_full_ui(s.ndi_full_ui);
    ndi_->set_window_seconds(s.ndi_window_seconds);
}

} // namespace qm::ndi
