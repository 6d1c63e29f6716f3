// The feed's events as script events: beats, fired cues and changed tracks.
#pragma once

#include <memory>

#include "feed/live/feed_events.hpp"
#include "scripting/script_events.hpp"

namespace qm::scripting {

// Thread-safe: no (the processing thread).
class ScriptFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit ScriptFeedEvents(std::shared_ptr<ScriptEventSink> scripts) : scripts_(std::move(scripts)) {}
    // The beat in the bar as a byte; a beat number of 256 or more reads as 0.
    void on_live_beat(const feed::LiveBeat& event) override;
    void on_cues_fired(const feed::CuesFired& event) override;
    void on_track_changed(const feed::TrackChanged& event) override;

  private:
    std::shared_ptr<ScriptEventSink> scripts_;
};

} // namespace qm::scripting
