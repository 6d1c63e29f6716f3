// The feed's events as commands to the UI thread: every track's metadata and the fired cue.
#pragma once

#include <memory>

#include "feed/processing/feed_events.hpp"
#include "messages/command_sender.hpp"

namespace qm::controller {

// Posts to the same queue as the processing thread's other commands, so their order holds.
// Thread-safe: no (the processing thread).
class UiFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit UiFeedEvents(std::shared_ptr<AppCommandSender> ui) : ui_(std::move(ui)) {}
    // Every metadata packet of a viewer deck, changed or not.
    void on_track_metadata(const feed::TrackMetadata& event) override;
    // The last cue fired in a step.
    void on_cues_fired(const feed::CuesFired& event) override;

  private:
    std::shared_ptr<AppCommandSender> ui_;
};

} // namespace qm::controller
