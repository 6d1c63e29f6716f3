// Mapping the feed's events to the script event thread's queue.
#include "scripting/script_feed_events.hpp"

namespace qm::scripting {

// Turns each feed event into posts on the script sink: one for a beat or track change, one per id,
// in list order, for fired cues.
void ScriptFeedEvents::on_live_beat(const feed::LiveBeat& event)
{
    // The cast drops the fraction, so 3.9 posts 3; it is undefined for 256.0 and up, hence the
    // test first.
    scripts_->post_beat(event.bpm, event.beat < 256.0 ? static_cast<std::uint8_t>(event.beat) : 0,
                        event.live_deck);
}

void ScriptFeedEvents::on_cues_fired(const feed::CuesFired& event)
{
    for (const std::uint32_t id : event.cue_ids)
        scripts_->post_cue(id);
}

void ScriptFeedEvents::on_track_changed(const feed::TrackChanged& event)
{
    scripts_->post_metadata(event.title, event.artist, event.album, event.deck);
}

} // namespace qm::scripting
