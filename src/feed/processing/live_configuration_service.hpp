// What the processing thread reads of the settings, as a registered service.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::feed {

// Restart: the global offset, frame rate, fader control mode, deck count (6, else 4), web viewer mode
// and sharing mode into the live deck state, through the processing thread once it runs.
// Thread-safe: no.
class LiveConfigurationService final : public services::Service
{
  public:
    std::string_view name() const override { return "live configuration"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;
};

// Services: the live configuration (LiveConfigurationService); registered last, so the processing thread
// follows a restart once every output has been brought in line.
std::shared_ptr<const services::Feature> make_live_configuration_feature();

} // namespace qm::feed
