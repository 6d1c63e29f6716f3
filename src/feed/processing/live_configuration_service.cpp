// The live configuration's restart step.
#include "feed/processing/live_configuration_service.hpp"

namespace qm::feed {

void LiveConfigurationService::restart(const Settings& s, const services::RestartContext& c)
{
    c.apply_live_configuration({.global_offset = static_cast<double>(s.global_timecode_offset),
                                .frame_rate = frame_rate_fps(s.fps),
                                .fader_control_mode = s.fader_control_mode,
                                .deck_count = s.deck_count,
                                .webviewer_mode = s.webviewer_mode,
                                .sklane_mode = s.sklane_mode});
}

namespace {

class LiveConfigurationFeature final : public services::Feature
{
  public:
    std::string_view name() const override { return "live configuration"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<LiveConfigurationService>());
    }
};

} // namespace

std::shared_ptr<const services::Feature> make_live_configuration_feature()
{
    return std::make_shared<LiveConfigurationFeature>();
}

} // namespace qm::feed
