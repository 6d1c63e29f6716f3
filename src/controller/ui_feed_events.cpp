// Mapping the feed's events to app commands.
#include "controller/ui_feed_events.hpp"

#include "messages/app_command.hpp"

namespace qm::controller {

void UiFeedEvents::on_track_metadata(const feed::TrackMetadata& event)
{
    (void)ui_->post(app_command::TrackChanged{event.title, event.artist, event.album, event.deck});
}

void UiFeedEvents::on_cues_fired(const feed::CuesFired& event)
{
    (void)ui_->post(app_command::CueFired{event.label});
}

} // namespace qm::controller
