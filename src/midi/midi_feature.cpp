// The MIDI devices' feature.
#include "midi/midi_feature.hpp"

#include "midi/midi_feed_events.hpp"
#include "midi/midi_service.hpp"

namespace qm::midi {

namespace {

// Ties the MIDI devices into the application's feature hooks. One mapping object is shared by the
// devices service and the shutdown save, so bindings learned while running are in what gets saved.
// The feed reaches the devices through a handle around their output sink.
class MidiFeature final : public services::Feature
{
  public:
    explicit MidiFeature(std::shared_ptr<MidiDevices> midi) : midi_(std::move(midi)) {}
    std::string_view name() const override { return "MIDI"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<MidiDevicesService>(midi_, mapping_, std::nullopt));
        list.add(std::make_shared<MidiClockService>(midi_));
    }
    void add_feed_listeners(const services::FeatureContext&,
                            services::FeedListeners& listeners) const override
    {
        // With a null sink no listener is added, so feed events cost nothing here.
        if (auto sink = midi_->output_sink()) {
            auto out = std::make_shared<MidiOutHandle>();
            out->sink = std::move(sink);
            listeners.push_back(std::make_shared<MidiFeedEvents>(std::move(out)));
        }
    }
    void add_shutdown_saves(const services::FeatureContext& context,
                            std::vector<services::ShutdownSave>& saves) const override
    {
        // The closure shares ownership of the mapping and holds the path itself, so it does not
        // depend on this feature or `context` still existing. It writes the mapping as it stands
        // when run.
        saves.push_back({"save the MIDI mapping", [mapping = mapping_, path = context.paths.midi_mapping] {
                             return save_midi_mapping(*mapping, path);
                         }});
    }

  private:
    std::shared_ptr<MidiDevices> midi_;
    // Shared with the MIDI thread's input callback, which learns into it.
    std::shared_ptr<MidiMapping> mapping_ = std::make_shared<MidiMapping>();
};

} // namespace

std::shared_ptr<const services::Feature> make_midi_feature(std::shared_ptr<MidiDevices> midi)
{
    return std::make_shared<MidiFeature>(std::move(midi));
}

} // namespace qm::midi
