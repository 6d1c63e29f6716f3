// The NDI output as a registered service: its slice of the settings on each restart.
#pragma once

#include "ndi/ndi_output.hpp"
#include "services/service.hpp"

namespace qm::ndi {

// Restart: only once the output exists (null until the main window's renderer has started it).
// Thread-safe: no.
class NdiService final : public services::Service
{
  public:
    explicit NdiService(NdiOutput* ndi) : ndi_(ndi) {}
    std::string_view name() const override { return "NDI"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    NdiOutput* ndi_;
};

} // namespace qm::ndi
