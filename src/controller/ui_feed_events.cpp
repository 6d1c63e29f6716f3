// Mapping the feed's events to app commands, the display's wake-up and the waveform reloads.
#include "controller/ui_feed_events.hpp"

#include "messages/app_command.hpp"

namespace qm::controller {

void UiFeedEvents::on_track_metadata(const feed::TrackMetadata& event)
{
    (void)ui_->post(app_command::TrackChanged{event.title, event.artist, event.album, event.deck});
}

void UiFeedEvents::on_track_changed(const feed::TrackChanged&)
{
    if (reloads_) {
        reloads_->main.store(true, std::memory_order_relaxed);
        reloads_->monitor.store(true, std::memory_order_relaxed);
    }
}

void UiFeedEvents::on_cues_fired(const feed::CuesFired& event)
{
    (void)ui_->post(app_command::CueFired{event.label});
}

void UiFeedEvents::on_live_state_published(const feed::LiveStatePublished&)
{
    if (display_) {
        display_->note_change();
    }
}

} // namespace qm::controller
