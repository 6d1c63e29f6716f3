// The NDI output as a registered service: its slice of the settings on each restart.
#pragma once

#include "ndi/ndi_output.hpp"
#include "services/service.hpp"

#include <memory>
#include <utility>

namespace qm::ndi {

// The four settings in the order the thread expects them: enabled, frame rate (30 when unset), full
// UI, window seconds. Each waits, bounded, for room.
void post_ndi_settings(NdiOutput& ndi, const Settings& settings);

// Restart: posts the four settings through the slot, under its read lock; nothing while the slot is
// empty (until the main window's set-up has started the output). Thread-safe: no.
class NdiService final : public services::Service
{
  public:
    explicit NdiService(std::shared_ptr<SharedNdiOutput> ndi) : ndi_(std::move(ndi)) {}
    std::string_view name() const override { return "NDI"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    std::shared_ptr<SharedNdiOutput> ndi_;
};

} // namespace qm::ndi
