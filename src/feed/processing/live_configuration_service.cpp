// The live configuration's restart step and where it goes.
#include "feed/processing/live_configuration_service.hpp"

#include "feed/processing/brv_processor.hpp"

#include <spdlog/spdlog.h>

namespace qm::feed {

// A restart gathers the settings the processing thread needs into one LiveConfiguration and hands
// it to the context's sink in a single call. live_configuration_sink builds such a sink, choosing
// once, by whether a feed is given, between writing the state directly and posting a command. The
// feature at the end puts the service on the list that restarts run through.
void LiveConfigurationService::restart(const Settings& s, const services::RestartContext& c)
{
    c.apply_live_configuration({.frame_rate = frame_rate_fps(s.fps),
                                .global_offset = static_cast<double>(s.global_timecode_offset),
                                .fader_control_mode = s.fader_control_mode,
                                .webviewer_mode = s.webviewer_mode,
                                .sklane_mode = s.sklane_mode,
                                .deck_count = s.deck_count});
}

LiveConfigurationSink live_configuration_sink(LiveDeckState& state,
                                              std::shared_ptr<CommandSender<BrvEvent>> feed)
{
    if (!feed) {
        // Captured by reference: the sink must not be called once `state` is gone.
        return [&state](const LiveConfiguration& configuration) {
            apply_live_configuration(state, configuration);
        };
    }
    // The sink shares ownership of the queue's sending end, so that stays valid for as long as the
    // sink is kept.
    return [feed = std::move(feed)](const LiveConfiguration& configuration) {
        // post() hands the event back when it is refused, so a returned value means failure.
        if (feed->post(
                brv_event::Command{0, brv_event::live_command::ApplyLiveConfiguration{configuration}})) {
            spdlog::warn("Live configuration dropped: the feed processing has stopped");
        }
    };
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
