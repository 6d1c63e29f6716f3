// The NDI service's restart step.
#include "ndi/ndi_service.hpp"

#include <shared_mutex>

namespace qm::ndi {

// Hands the output its settings on a restart, through the shared slot.
void post_ndi_settings(NdiOutput& ndi, const Settings& s)
{
    ndi.set_enabled(s.ndi_enabled);
    ndi.set_frame_rate(s.ndi_frame_rate.value_or(30.0));
    ndi.set_full_ui(s.ndi_full_ui);
    ndi.set_window_seconds(s.ndi_window_seconds);
}

void NdiService::restart(const Settings& s, const services::RestartContext&)
{
    if (!ndi_) {
        return;
    }
    // Held across the four posts, so store_ndi_output cannot swap the output away between them.
    std::shared_lock lock(ndi_->mutex);
    if (!ndi_->output) {
        return;
    }
    post_ndi_settings(*ndi_->output, s);
}

} // namespace qm::ndi
