// The live configuration's restart step.
#include "feed/processing/live_configuration_service.hpp"

namespace qm::feed {

void LiveConfigurationService::restart(const Settings& s, const services::RestartContext& c)
{
    auto& live = c.live();
    live.global_offset.store(static_cast<double>(s.global_timecode_offset), std::memory_order_relaxed);
    live.frame_rate.store(frame_rate_fps(s.fps), std::memory_order_relaxed);
    live.fader_control_mode.store(s.fader_control_mode, std::memory_order_relaxed);
    live.deck_count.store(s.deck_count == 6 ? 6 : 4, std::memory_order_relaxed);
}

} // namespace qm::feed
