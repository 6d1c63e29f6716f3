// What the processing thread reads of the settings, as a registered service.
#pragma once

#include "feed/events/brv_event.hpp"
#include "feed/live/live_view.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/command_sender.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::feed {

// Restart: the global offset, frame rate, fader control mode, deck count (6, else 4), web viewer mode
// and sharing mode, to the restart's live configuration sink.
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

// Where a restart's live configuration goes: to `feed`, the processing thread's queue, once that thread
// runs (a refused post, the thread having ended, is logged); without it (start-up, before the thread
// runs) stored in `state`, which outlives the sink.
LiveConfigurationSink live_configuration_sink(LiveDeckState& state,
                                              std::shared_ptr<CommandSender<BrvEvent>> feed = nullptr);

} // namespace qm::feed
