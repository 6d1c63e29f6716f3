// The feed events as feed commands.
#include "web/web_feed_events.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace qm::web {

// Maps a fader position to a byte, clamping first: 0.5 gives 127.5 and rounds to 128, 1.7 gives
// 255 and -0.2 gives 0. NaN is handled before that because clamp would let it through and rounding
// it has no defined result.
std::uint8_t level_byte(double fader)
{
    if (std::isnan(fader)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::clamp(fader, 0.0, 1.0) * 255.0));
}

WebFeedEvents::WebFeedEvents(std::shared_ptr<CommandSender<FeedCommand>> feed,
                             std::shared_ptr<const std::atomic<bool>> running, FeedParts parts)
    : feed_(std::move(feed)), running_(std::move(running)), parts_(parts)
{
}

void WebFeedEvents::post(FeedCommand command)
{
    // A refused command means the network thread has ended: nothing to do.
    if (feed_) {
        (void)feed_->post(std::move(command));
    }
}

// A null flag counts as stopped. Relaxed order is enough, as the flag is read on its own and
// guards no other data.
bool WebFeedEvents::server_runs() const
{
    return running_ && running_->load(std::memory_order_relaxed);
}

void WebFeedEvents::on_live_timecode(const feed::LiveTimecodeFrame& event)
{
    if (!server_runs()) {
        return;
    }
    post(LiveTimecode{event.hours, event.minutes, event.seconds, event.frames, event.rate});
}

void WebFeedEvents::on_next_cue(const feed::NextCueAhead& event)
{
    if (!server_runs()) {
        return;
    }
    // The flag is 1 when the count is in beats, otherwise 0.
    post(FeedText{std::string(event.label), event.count, static_cast<std::uint8_t>(event.in_beats ? 1 : 0)});
}

void WebFeedEvents::on_deck_timecode(const feed::DeckTimecode& event)
{
    if (!server_runs()) {
        return;
    }
    DeckTimecode tc;
    tc.deck = event.deck;
    tc.hours = event.hours;
    tc.minutes = event.minutes;
    tc.seconds = event.seconds;
    tc.frames = event.frames;
    tc.fps = static_cast<float>(event.rate);
    tc.elapsed = event.elapsed;
    tc.remaining = event.remaining;
    tc.title = std::string(event.title);
    post(std::move(tc));
}

void WebFeedEvents::on_deck_fader_levels(const feed::DeckFaderLevels& event)
{
    // Only the mode with sharing posts levels, and it does so without asking whether the server
    // runs.
    if (parts_ != FeedParts::with_sharing) {
        return;
    }
    // A count beyond the event's array is cut to the array's size.
    const std::size_t count = std::min(event.count, event.levels.size());
    std::array<std::uint8_t, 6> levels{};
    for (std::size_t i = 0; i < count; ++i) {
        levels[i] = level_byte(event.levels[i]);
    }
    // Compared before anything is allocated: most mixer packets leave the bytes as they were.
    if (levels_posted_ && count == last_level_count_ &&
        std::equal(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(count),
                   last_levels_.begin())) {
        return;
    }
    // Remembers the bytes and not the fader values, so a move from 0.500 to 0.501 posts nothing,
    // both being 128. The first event is always posted, even when all its levels are zero, and so
    // is a change in the count alone.
    levels_posted_ = true;
    last_levels_ = levels;
    last_level_count_ = count;
    post(FaderLevels{
        std::vector<std::uint8_t>(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(count))});
}

void WebFeedEvents::on_deck_titles_changed(const feed::DeckTitlesChanged& event)
{
    if (parts_ != FeedParts::with_sharing) {
        return;
    }
    DeckTitles titles;
    // Copies every slot, so an empty title replaces an earlier one.
    for (std::size_t i = 0; i < titles.titles.size(); ++i) {
        titles.titles[i] = std::string(event.titles[i]);
    }
    post(std::move(titles));
}

void WebFeedEvents::on_live_track_texts(const feed::LiveTrackTexts& event)
{
    // Needs both sharing and a running server, unlike the levels and titles above.
    if (parts_ != FeedParts::with_sharing || !server_runs()) {
        return;
    }
    post(LiveTrackTexts{cut_to_chars(event.title, kLiveTextMaxChars),
                        cut_to_chars(event.artist, kLiveTextMaxChars)});
}

} // namespace qm::web
