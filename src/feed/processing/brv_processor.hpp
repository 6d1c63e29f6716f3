// The BRV processing thread's context, its event handlers and the live refresh step.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed/codec/brv_records.hpp"
#include "feed/events/brv_event.hpp"
#include "feed/events/recent_sources.hpp"
#include "feed/live/feed_events.hpp"
#include "feed/live/live_timecode.hpp"
#include "feed/live/output_sinks.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "logging/rate_limit.hpp"
#include "messages/command_sender.hpp"
#include "project/cue_list.hpp"

namespace qm::feed {

class BrvEventReceiver;

// Everything the processing thread is given at spawn; the optional outputs may be null.
struct BrvThreadContext
{
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<BrvEventReceiver> events;
    std::shared_ptr<LiveDeckState> state = std::make_shared<LiveDeckState>();
    // Raised after every metadata of a known deck and every refresh; the display refresh clears them.
    std::array<std::shared_ptr<std::atomic<bool>>, 2> refresh_flags = {
        std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
    std::shared_ptr<std::atomic<std::int32_t>> last_frame = std::make_shared<std::atomic<std::int32_t>>(-1);
    std::shared_ptr<AppCommandSender> controller;
    // The outputs that map the feed's events to their own wire formats (the UI, then each feature's:
    // OSC, Art-Net, Link, MIDI, the web viewer, scripts, ...), called in this order.
    std::vector<std::shared_ptr<FeedEventListener>> listeners;
    std::shared_ptr<project::SharedCueList> cue_list;
    std::shared_ptr<const MonotonicClock> clock = std::make_shared<SystemMonotonicClock>();
    // Writes state.json after a source or mixer change; none: nothing is saved. Called on this thread.
    std::function<void(const DeckRouting& routing)> save_routing;
};

// Stores the settings the processing thread follows (a deck count other than 6 is 4). Thread-safe:
// single writer only: the processing thread, or start-up before it runs.
void apply_live_configuration(LiveDeckState& state, const LiveConfiguration& configuration);

// The thread-private state and the handlers of the processing thread. Each handler returns whether
// the refresh step follows (a dropped event ends the pass). Thread-safe: no (the processing thread
// only).
class BrvProcessor
{
  public:
    explicit BrvProcessor(BrvThreadContext& context);

    // Hands the event to its handler; true when the refresh step follows.
    bool handle(BrvEvent event);

    bool on_time(std::uint32_t source_id, const BrvTimePacket& packet);
    bool on_metadata(std::uint32_t source_id, const BrvMetadataPacket& packet);
    bool on_control(std::uint32_t source_id, const BrvControlPacket& packet);
    void on_waveform_ready(std::string key);
    void on_beatgrid_ready(std::string key);
    void on_cues_ready(std::string key);
    // A sender's first datagram (or its first since the listener forgot it): lists it among the
    // kMaxListedSources most recent senders, the assigned ones always kept, and wakes the UI when the
    // list changed, at most one wake pending (SourceListSlot).
    void on_source_seen(std::uint32_t source_id, std::string address);
    // The senders listed now, in the order first seen.
    const RecentSources& sources() const { return sources_; }
    bool on_waveform_request(std::uint32_t source_id, std::uint8_t source_deck);
    void on_chat(Bytes datagram);
    bool on_deck_event(std::uint32_t source_id, const BrvDeckEventPacket& packet);
    // Applies a routing change and publishes the whole routing at once, saving it where asked; or
    // stores a live command's words (the live deck with its offset, a deck's offset, the live flag,
    // the Timecode B deck, the live configuration).
    void on_command(const brv_event::RoutingCommand& command);

    // The live refresh step that follows every handled event.
    void refresh_live_outputs();
    // After a batch of events: tells the listeners the live state moved (the UI's wakes a sleeping
    // display refresh).
    void note_display_change();

    // Per-deck timecode for the Deck Grid views, published only when the deck's frame count moves.
    void emit_deck_timecode_if_changed(std::size_t k);

  private:
    struct DeckFeedCache
    {
        std::optional<BrvTimePacket> time;
        MonotonicClock::time_point time_at; // when `time` came in
        std::optional<BrvMetadataPacket> metadata;
    };
    struct LoopState
    {
        bool active = false;
        double length = 0.0;
        double last_position = 0.0;
        double last_forward_step = 0.0;
    };
    struct MetaMemory
    {
        std::uint8_t live_deck = 0;
        std::string title;
        std::string artist;
        MonotonicClock::time_point sent_at;
    };
    struct CueMemory
    {
        std::optional<std::string> last_title;
        double last_position = 0.0;
        double last_beat_position = 0.0;
        double position = 0.0;
    };

    // False when there is no controller or it refused the command.
    bool post_app(AppCommand command);
    template <typename Event>
    void publish(void (FeedEventListener::*handler)(const Event&), const Event& event);
    bool deck_grid_wanted() const;
    void post_loop_state(std::size_t k, std::optional<double> beats,
                         std::optional<std::pair<double, double>> bounds, double position, double bpm);
    void refresh_meta(std::uint8_t live_deck);
    void refresh_beat(std::uint8_t live_deck, double beat_position, MonotonicClock::time_point at,
                      std::uint64_t beat, std::uint64_t announced, double bpm);
    void refresh_cues(std::uint8_t live_deck, double beat_position);
    void step_cues(const std::vector<project::Cue>* cues, std::string_view title, double beat_position);
    void refresh_timecode(std::uint8_t live_deck);
    void send_timecode(const TimecodeFields& fields, double rate, bool outputs);
    void send_leader_packet(std::uint8_t live_deck);

    BrvThreadContext& context_;
    LiveDeckState& state_;
    std::array<DeckFeedCache, kViewerDeckCount> cache_{};
    // Each viewer deck's numbers and the live picture as this thread keeps them; every change is
    // published whole.
    std::array<DeckNumbers, kViewerDeckCount> decks_{};
    LiveSnapshot live_;
    std::uint64_t last_beat_announced_ = 0;
    // When the time packet the live words were last taken from came in (at first, the start).
    MonotonicClock::time_point live_packet_at_;
    std::array<LoopState, kViewerDeckCount> loops_{};
    std::array<std::int64_t, kViewerDeckCount> last_emitted_count_{};
    RecentSources sources_;
    // Lines that outside input causes, each limited at its call site.
    log::RateLimit new_source_lines_;
    log::RateLimit unknown_request_lines_;
    log::RateLimit ignored_event_lines_;
    double last_crossfader_ = -1.0;
    std::array<double, kViewerDeckCount> fader_levels_{};
    MetaMemory meta_;
    CueMemory cue_;
    TimecodeContinuity continuity_;
};

// The thread body: handles events until the stop flag is set or every sender of the event queue
// is gone. Never returns an error.
void run_brv_processing_thread(BrvThreadContext context);

} // namespace qm::feed
