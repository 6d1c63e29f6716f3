// Leader packets and waveform replies from the feed's events.
#include "net/brv/feed_group_events.hpp"

#include "feed/live/live_view.hpp"
#include "util/text.hpp"

namespace qm::brv {

// Turns feed events into commands for the feed group. The result of each post is ignored, so a
// refused command is not retried. The project name is kept between ticks.
void FeedGroupEvents::on_leader_tick(const feed::LeaderTick& event)
{
    // The change is taken before name_read_ is tested, so the first tick consumes it too.
    if (project_name_ && (project_name_->take_change() || !name_read_)) {
        project_ = project_name_->get();
        name_read_ = true;
    }
    (void)group_->post(SendLeaderPacket{event.live_deck, event.position, project_});
}

void FeedGroupEvents::on_waveform_requested(const feed::WaveformRequested& event)
{
    (void)group_->post(SendCachedWaveform{kWaveformReplyPort, feed::source_id_to_text(event.source_id),
                                          compute_md5_hex(event.title)});
}

} // namespace qm::brv
