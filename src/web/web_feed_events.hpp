// The feed events as the fed servers' feed commands: one listener per fed server (the web server, the
// sharing client), each posting to its own service.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "web/web_commands.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm::web {

// What one fed server takes besides the live timecode, the next cue's text and the deck timecodes.
enum class FeedParts : std::uint8_t
{
    viewer,      // the web viewer: nothing more
    with_sharing // the sharing client: also the fader levels, the deck titles and the live track texts
};

// The longest live track text the sharing feed carries, in UTF-8 characters.
inline constexpr std::size_t kLiveTextMaxChars = 128;

// While the server's running flag is up (a server that does not run has no feed to take them): every
// live timecode frame (whether or not it goes to the timecode outputs), the next cue's text, the deck
// timecodes and, with FeedParts::with_sharing, the live track texts cut to kLiveTextMaxChars characters.
// With FeedParts::with_sharing, whether or not it runs (its latest-value cells, read when it starts): the
// fader levels as level bytes (each only when they differ from the last posted) and the deck titles.
// Thread-safe: no (the processing thread).
class WebFeedEvents final : public feed::FeedEventListener
{
  public:
    // `running` null: the server never runs.
    WebFeedEvents(std::shared_ptr<CommandSender<FeedCommand>> feed,
                  std::shared_ptr<const std::atomic<bool>> running, FeedParts parts);

    void on_live_timecode(const feed::LiveTimecodeFrame& event) override;
    void on_next_cue(const feed::NextCueAhead& event) override;
    void on_deck_timecode(const feed::DeckTimecode& event) override;
    void on_deck_fader_levels(const feed::DeckFaderLevels& event) override;
    void on_deck_titles_changed(const feed::DeckTitlesChanged& event) override;
    void on_live_track_texts(const feed::LiveTrackTexts& event) override;

  private:
    bool server_runs() const;
    void post(FeedCommand command);

    std::shared_ptr<CommandSender<FeedCommand>> feed_;
    std::shared_ptr<const std::atomic<bool>> running_;
    FeedParts parts_;
    // The level bytes last posted; none before the first.
    std::array<std::uint8_t, 6> last_levels_{};
    std::size_t last_level_count_ = 0;
    bool levels_posted_ = false;
};

// A fader's level byte: NaN is 0; else the fader clamped to 0 … 1, scaled to 255 and rounded half away
// from zero. Thread-safe: yes.
std::uint8_t level_byte(double fader);

} // namespace qm::web
