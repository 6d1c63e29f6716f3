// The audio output's feature.
#include "audio/audio_feature.hpp"

#include "audio/audio_feed_events.hpp"
#include "audio/audio_service.hpp"

namespace qm::audio {

namespace {

// Joins the two ends of the metronome's beat path: the writer registered with the feed and the
// service handed to the engine hold the same `trigger_` and `cells_`, so a beat stored by one is
// seen by the other.
class AudioFeature final : public services::Feature
{
  public:
    explicit AudioFeature(std::shared_ptr<AudioEngine> audio) : audio_(std::move(audio)) {}
    std::string_view name() const override { return "audio"; }
    void add_services(services::ServiceList& list) const override
    {
        // The live view stays null here, so the service takes it from its start context.
        list.add(std::make_shared<AudioService>(audio_, AudioFeedCells{nullptr, trigger_, cells_}));
    }
    void add_feed_listeners(const services::FeatureContext&,
                            services::FeedListeners& listeners) const override
    {
        listeners.push_back(std::make_shared<BeatCellsWriter>(trigger_, cells_));
        // Asked for after the engine has started, since the engine's listener keeps the live view
        // that start gave it.
        if (auto wake = audio_->feed_events()) {
            listeners.push_back(std::move(wake));
        }
    }

  private:
    std::shared_ptr<AudioEngine> audio_;
    // The beat cells the processing thread writes and the output reads.
    std::shared_ptr<BeatTrigger> trigger_ = std::make_shared<BeatTrigger>(0);
    std::shared_ptr<BeatCells> cells_ = std::make_shared<BeatCells>();
};

} // namespace

std::shared_ptr<const services::Feature> make_audio_feature(std::shared_ptr<AudioEngine> audio)
{
    return std::make_shared<AudioFeature>(std::move(audio));
}

} // namespace qm::audio
