// The feed's events as commands to the UI thread: every track's metadata and the fired cue.
#pragma once

#include <memory>

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "windows/display_state.hpp"

namespace qm::controller {

// Posts to the same queue as the processing thread's other commands, so their order holds; wakes the
// display refresh after each batch and has the main and Monitor windows reload their waveforms when a
// track changes. Thread-safe: no (the processing thread).
class UiFeedEvents final : public feed::FeedEventListener
{
  public:
    // `display` and `reloads` null: nothing to wake or reload.
    explicit UiFeedEvents(std::shared_ptr<AppCommandSender> ui,
                          std::shared_ptr<windows::DisplayChanges> display = nullptr,
                          std::shared_ptr<windows::WaveformReloads> reloads = nullptr)
        : ui_(std::move(ui)), display_(std::move(display)), reloads_(std::move(reloads))
    {
    }
    // Every metadata packet of a viewer deck, changed or not.
    void on_track_metadata(const feed::TrackMetadata& event) override;
    void on_track_changed(const feed::TrackChanged& event) override;
    // The last cue fired in a step.
    void on_cues_fired(const feed::CuesFired& event) override;
    void on_live_state_published(const feed::LiveStatePublished& event) override;

  private:
    std::shared_ptr<AppCommandSender> ui_;
    std::shared_ptr<windows::DisplayChanges> display_;
    std::shared_ptr<windows::WaveformReloads> reloads_;
};

} // namespace qm::controller
