// Event handlers of the BRV processing thread and the live refresh step that follows each event.
#include "feed/processing/brv_processor.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "feed/processing/cue_triggers.hpp"
#include "logging/rate_limit.hpp"
#include "util/text.hpp"

namespace qm::feed {
namespace {

// Unchanged live texts are sent again once this much time has passed since the last send;
// refresh_meta sends changed texts at once.
constexpr auto kLiveTextResend = std::chrono::seconds(2);

// Relaxed order makes the access itself atomic but does not order the writes around it, so a
// reader must not take a raised refresh flag as proof that other plain data has become visible.
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// `s` is the source deck number counted from 1, not an index. Anything outside 1 to 5 yields
// upfader F, so callers must keep `s` within 1 to kViewerDeckCount.
double upfader(const BrvControlPacket& p, std::size_t s)
{
    switch (s) {
    case 1:
        return p.upfader_a;
    case 2:
        return p.upfader_b;
    case 3:
        return p.upfader_c;
    case 4:
        return p.upfader_d;
    case 5:
        return p.upfader_e;
    default:
        return p.upfader_f;
    }
}

// NaN never equals anything, so a NaN level is always reported.
bool differs(double a, double b)
{
    return !(a == b);
}

} // namespace

void apply_live_configuration(LiveDeckState& state, const LiveConfiguration& configuration)
{
    LiveConfiguration record = configuration;
    record.deck_count = configuration.deck_count == 6 ? 6 : 4;
    state.publish_configuration(record);
}

// The context is kept by reference and must outlive the processor. The live picture starts as a
// copy of what the state already holds, so values set before the thread started are carried on.
BrvProcessor::BrvProcessor(BrvThreadContext& context)
    : context_(context), state_(*context.state), live_(context.state->live())
{
    // Starting at -1 rather than 0 lets a deck that stands at frame 0 still have its first
    // timecode sent.
    last_emitted_count_.fill(-1);
    live_packet_at_ = context_.clock->now();
    // With no live deck and no texts, the first refresh looks unchanged against the empty memory.
    // Ten seconds back is more than kLiveTextResend, so that first send goes out all the same.
    meta_.sent_at = live_packet_at_ - std::chrono::seconds(10);
}

// An empty result from `post` means the command was accepted. on_source_seen is the one caller
// that reads the answer; the others drop it, so a refused command is not retried there.
bool BrvProcessor::post_app(AppCommand command)
{
    return context_.controller && !context_.controller->post(std::move(command)).has_value();
}

template <typename Event>
void BrvProcessor::publish(void (FeedEventListener::*handler)(const Event&), const Event& event)
{
    // Listeners run one after another on this thread, so a slow one delays those behind it and the
    // next event. Entries are dereferenced unchecked and must not be null. An exception from one
    // skips the remaining listeners and the rest of the handler, and ends up in the thread loop's
    // catch.
    for (const auto& listener : context_.listeners)
        ((*listener).*handler)(event);
}

void BrvProcessor::note_display_change()
{
    publish(&FeedEventListener::on_live_state_published, LiveStatePublished{});
}

// The configuration is read anew on each call, so a mode change takes effect with the next time or
// metadata packet. One of the two modes being 1 is enough.
bool BrvProcessor::deck_grid_wanted() const
{
    const LiveConfiguration configuration = state_.configuration();
    return configuration.webviewer_mode == 1 || configuration.sklane_mode == 1;
}

// `k` counts from 0, while the command carries the deck number from 1. Empty `beats` and `bounds`
// together report that the deck has no loop; a detected wrap sends bounds alone.
void BrvProcessor::post_loop_state(std::size_t k, std::optional<double> beats,
                                   std::optional<std::pair<double, double>> bounds, double position,
                                   double bpm)
{
    if (!context_.controller)
        return;
    app_command::LoopChanged loop;
    loop.beats = beats;
    loop.in_out = bounds;
    loop.position = position;
    loop.bpm = bpm;
    loop.deck = static_cast<std::uint8_t>(k + 1);
    post_app(std::move(loop));
}

// Stores the packet first, because the timecode step at the end reads it back from the cache. A
// packet that matches no viewer deck changes nothing, and the false result also skips the refresh.
bool BrvProcessor::on_time(std::uint32_t source_id, const BrvTimePacket& p)
{
    const auto found = find_viewer_deck(state_, source_id, p.deck);
    if (!found)
        return false;
    const std::size_t k = *found;
    cache_[k].time = p;
    // The arrival time is kept with the packet because refresh_live_outputs hands it on with the
    // beat, possibly during a later event.
    cache_[k].time_at = context_.clock->now();
    // The fields are overwritten one by one so that the deck's offset, which on_command sets and
    // the packet does not carry, survives.
    DeckNumbers& deck = decks_[k];
    deck.position = p.position;
    deck.beat = p.beat;
    deck.beat_position = p.position2;
    deck.bpm = p.bpm;
    deck.length = p.length;
    state_.publish_deck_numbers(k, deck);
    publish(&FeedEventListener::on_deck_time,
            DeckTime{static_cast<std::uint8_t>(k + 1), p.position, p.length, p.bpm, p.pitch, p.beat});
    // A backward jump of about one loop length while a loop is active is the loop wrapping.
    LoopState& loop = loops_[k];
    const double step = p.position - loop.last_position;
    // With a loop of 2.0 s, a move from 11.98 to 10.00 gives a step of -1.98. That lies between
    // half a length (1.0) and one and a half (3.0), so it counts as a wrap; a jump back of 0.5 s
    // does not.
    if (loop.active && -step > 0.5 * loop.length && -step < 1.5 * loop.length && context_.controller) {
        // The wrap happened somewhere between two packets, so the loop start is estimated half a
        // normal step before the new position. With a last step of 0.04 and a position of 10.00,
        // the start is 9.98 and a 2.0 s loop ends at 11.98. It is held at 0 or above.
        const double start = std::max(p.position - 0.5 * std::max(loop.last_forward_step, 0.0), 0.0);
        post_loop_state(k, std::nullopt, std::make_pair(start, start + loop.length), p.position, p.bpm);
    }
    // Wraps, backward moves and jumps of a second or more are left out, so the estimate above
    // rests on ordinary playback steps.
    if (step > 0.0 && step < 1.0)
        loop.last_forward_step = step;
    loop.last_position = p.position;
    if (deck_grid_wanted())
        emit_deck_timecode_if_changed(k);
    return true;
}

bool BrvProcessor::on_metadata(std::uint32_t source_id, const BrvMetadataPacket& p)
{
    const auto found = find_viewer_deck(state_, source_id, p.deck);
    if (!found)
        return false;
    const std::size_t k = *found;
    const auto& cached = cache_[k].metadata;
    // `cached` refers to the cache slot itself, so the comparison has to come before the slot is
    // overwritten below; afterwards it would compare the packet with itself.
    const bool changed =
        !cached || cached->title != p.title || cached->artist != p.artist || cached->album != p.album;
    cache_[k].metadata = p;
    const auto deck_number = static_cast<std::uint8_t>(k + 1);
    publish(&FeedEventListener::on_track_metadata, TrackMetadata{deck_number, p.title, p.artist, p.album});
    if (changed) {
        publish(&FeedEventListener::on_track_changed, TrackChanged{deck_number, p.title, p.artist, p.album});
    }
    for (const auto& flag : context_.refresh_flags)
        flag->store(true, kRelaxed);
    // This is a separate test from `changed`: publish_deck is given the title but not the artist
    // or album, and its answer decides whether the loop ends and the title list goes out.
    const bool title_changed = state_.publish_deck(k, decks_[k], p.title);
    if (title_changed) {
        // A new track ends any loop of the old one.
        post_loop_state(k, std::nullopt, std::nullopt, 0.0, 0.0);
        loops_[k].active = false;
        // Read back after publish_deck, so the list sent to the listeners is taken from the state
        // as just published.
        const auto titles = state_.deck_titles();
        DeckTitlesChanged event;
        for (std::size_t d = 0; d < titles.size(); ++d)
            event.titles[d] = titles[d];
        publish(&FeedEventListener::on_deck_titles_changed, event);
    }
    if (deck_grid_wanted())
        emit_deck_timecode_if_changed(k);
    return true;
}

// Listeners get the levels with each packet from the chosen mixer, while the app gets a command
// just for a level that differs from the last one reported. Packets from other sources are dropped
// without a refresh.
bool BrvProcessor::on_control(std::uint32_t source_id, const BrvControlPacket& p)
{
    // Mixer source 0 means no mixer is chosen.
    const DeckRouting routing = state_.routing();
    const std::uint32_t mixer = routing.mixer_source;
    if (mixer == 0 || source_id != mixer)
        return false;
    // The routing copy and this limit are taken once and used for both loops below, so the
    // commands and the published levels follow the same assignment.
    const std::size_t limit = state_.active_deck_limit();
    publish(&FeedEventListener::on_mixer_levels,
            MixerLevels{{p.upfader_a, p.upfader_b, p.upfader_c, p.upfader_d, p.upfader_e, p.upfader_f},
                        p.crossfader});
    // The remembered level starts at -1, so a first packet with the crossfader at 0 is still
    // reported.
    if (differs(p.crossfader, last_crossfader_)) {
        last_crossfader_ = p.crossfader;
        post_app(app_command::CrossfaderLevel{static_cast<float>(p.crossfader)});
    }
    for (std::size_t s = 1; s <= kViewerDeckCount; ++s) {
        const double v = upfader(p, s);
        if (!differs(v, fader_levels_[s - 1]))
            continue;
        // The packet orders upfaders by source deck, and the app counts viewer decks. If source
        // deck 4 is shown on index 1, upfader D is reported as the level of deck 2.
        const auto k = find_viewer_deck_by_source_deck(routing, limit, static_cast<std::uint8_t>(s));
        // Without a deck for this upfader the level stays unreported, so it goes out once one exists.
        if (!k)
            continue;
        fader_levels_[s - 1] = v;
        post_app(app_command::FaderLevel{static_cast<float>(v), static_cast<std::uint8_t>(*k + 1)});
    }
    // Indexed by viewer deck. A deck that no upfader maps to keeps the struct's initial value.
    DeckFaderLevels levels;
    levels.count = limit;
    for (std::size_t s = 1; s <= kViewerDeckCount; ++s) {
        if (const auto k = find_viewer_deck_by_source_deck(routing, limit, static_cast<std::uint8_t>(s))) {
            levels.levels[*k] = upfader(p, s);
        }
    }
    publish(&FeedEventListener::on_deck_fader_levels, levels);
    return true;
}

void BrvProcessor::on_waveform_ready(std::string key)
{
    post_app(app_command::WaveformArrived{std::move(key)});
}

void BrvProcessor::on_beatgrid_ready(std::string key)
{
    post_app(app_command::BeatgridArrived{std::move(key)});
}

void BrvProcessor::on_cues_ready(std::string key)
{
    post_app(app_command::CuesArrived{std::move(key)});
}

void BrvProcessor::on_chat(Bytes datagram)
{
    publish(&FeedEventListener::on_chat_datagram, ChatDatagram{datagram});
}

void BrvProcessor::on_source_seen(std::uint32_t source_id, std::string address)
{
    const DeckRouting routing = state_.routing();
    // Every viewer deck's source counts, also one the deck count hides: its assignment is kept.
    const auto assigned = [&routing](std::uint32_t id) {
        // A mixer source of 0 means none is chosen. Without this test, a sender with id 0 would
        // match it and count as assigned.
        if (id == 0)
            return false;
        if (id == routing.mixer_source)
            return true;
        return std::any_of(routing.decks.begin(), routing.decks.end(),
                           [id](const DeckRoute& route) { return route.source_id == id; });
    };
    // Taken before seen() may push a sender out, so that comparing it afterwards tells whether
    // this very call made room.
    const std::uint64_t evicted = sources_.evicted();
    // False means there is nothing new to show, so neither the log line nor the list below is
    // touched.
    if (!sources_.seen(source_id, address, assigned))
        return;
    // A line per new sender, limited at this call site: thousands of senders write a few lines.
    if (const auto suppressed = new_source_lines_.admit()) {
        spdlog::info("Feed source {} listed ({} of at most {}{}){}", address, sources_.size(),
                     kMaxListedSources,
                     sources_.evicted() != evicted ? "; the oldest unassigned sender made room" : "",
                     log::suppressed_note(*suppressed));
    }
    // The command is posted when publish() asks for a wake. If posting fails, the slot is told, so
    // that it does not go on counting a wake as pending that never went out.
    if (state_.source_list.publish(sources_.addresses()) && !post_app(app_command::SourceListChanged{}))
        state_.source_list.wake_failed();
}

bool BrvProcessor::on_waveform_request(std::uint32_t source_id, std::uint8_t source_deck)
{
    // Whole waveforms are streamed only to the feed's own senders, never to any host that asks.
    if (!is_known_source(state_, source_id)) {
        // Any host may send these: limited at this call site.
        if (const auto suppressed = unknown_request_lines_.admit()) {
            spdlog::warn("Ignoring waveform request for deck {} from unknown source {}{}", source_deck,
                         source_id_to_text(source_id), log::suppressed_note(*suppressed));
        }
        return false;
    }
    const auto k = find_viewer_deck_by_source_deck(state_, source_deck);
    if (!k)
        return false;
    // The title comes from the deck's last metadata. Before any has arrived nothing is published,
    // yet the event still counts as handled and the refresh follows.
    if (const auto& metadata = cache_[*k].metadata) {
        publish(&FeedEventListener::on_waveform_requested, WaveformRequested{source_id, metadata->title});
    }
    return true;
}

// Live commands are dealt with first and each returns by itself. Falling through would publish and
// save an unchanged routing, because `save` starts out true. handle() returns false for commands,
// so outputs computed by the refresh follow with the next handled event.
void BrvProcessor::on_command(const brv_event::RoutingCommand& command)
{
    namespace lc = brv_event::live_command;
    if (const auto* select = std::get_if<lc::SelectLiveDeck>(&command)) {
        // Deck 0 is accepted and means that no deck is live. It has no offset of its own, so
        // live_offset then keeps its earlier value.
        if (select->deck > kViewerDeckCount)
            return;
        live_.live_deck = select->deck;
        if (select->deck >= 1)
            live_.live_offset = decks_[select->deck - 1U].offset;
        state_.publish_live(live_);
        return;
    }
    if (const auto* set = std::get_if<lc::SetDeckOffset>(&command)) {
        if (set->deck < 1 || set->deck > kViewerDeckCount)
            return;
        decks_[set->deck - 1U].offset = set->offset;
        state_.publish_deck_numbers(set->deck - 1U, decks_[set->deck - 1U]);
        // The live picture holds its own copy of the offset, and the refresh computes live_seconds
        // from that copy. It must follow when the changed deck is the live one.
        if (live_.live_deck == set->deck) {
            live_.live_offset = set->offset;
            state_.publish_live(live_);
        }
        return;
    }
    if (const auto* flag = std::get_if<lc::SetLiveFlag>(&command)) {
        live_.live_flag = flag->on;
        state_.publish_live(live_);
        return;
    }
    if (const auto* b = std::get_if<lc::SelectTimecodeB>(&command)) {
        // Deck 0 is valid here and turns Timecode B off: the refresh then clears timecode_b_valid.
        if (b->deck <= kViewerDeckCount) {
            live_.timecode_b_deck = b->deck;
            state_.publish_live(live_);
        }
        return;
    }
    if (const auto* configuration = std::get_if<lc::ApplyLiveConfiguration>(&command)) {
        apply_live_configuration(state_, *configuration);
        return;
    }

    // The change is made on a copy and published in one piece, so readers do not meet a
    // half-changed routing.
    DeckRouting routing = state_.routing();
    bool save = true;
    std::optional<std::size_t> swapped_with;
    std::uint8_t chosen_deck = 0;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, brv_event::routing_command::AssignSource>) {
                if (c.deck < 1 || c.deck > kViewerDeckCount) {
                    // The return leaves just the lambda. The unchanged routing is still published
                    // below, but clearing `save` keeps it from being written.
                    save = false;
                    return;
                }
                routing.decks[c.deck - 1U].source_id = c.source_id;
            } else if constexpr (std::is_same_v<C, brv_event::routing_command::AssignMixerSource>) {
                routing.mixer_source = c.source_id;
            } else if constexpr (std::is_same_v<C, brv_event::routing_command::ChooseSourceDeck>) {
                // Not saved here: the next address or mixer change, or the shutdown, writes it.
                save = false;
                // Edits the routing copy and returns the index of the viewer deck that took part
                // in a swap, if there was one. For deck 1 and a result of 2, the command below is
                // SwapDecks{1, 3}.
                swapped_with = choose_source_deck(routing, c.deck, c.source_deck);
                chosen_deck = c.deck;
            } else if constexpr (std::is_same_v<C, brv_event::routing_command::AssignMixerDeck>) {
                routing.mixer_deck = c.mixer_deck;
            }
        },
        command);
    state_.publish_routing(routing);
    if (save && context_.save_routing)
        context_.save_routing(routing);
    // The decks' shown tracks change places with their source decks; the UI follows what was published.
    if (swapped_with)
        post_app(app_command::SwapDecks{chosen_deck, static_cast<std::uint8_t>(*swapped_with + 1)});
}

// Turns a loop event into the LoopState that on_time uses to spot wraps, and reports it to the
// app. An event name other than the two below returns false and leaves the deck's loop as it was.
bool BrvProcessor::on_deck_event(std::uint32_t source_id, const BrvDeckEventPacket& p)
{
    const auto found = find_viewer_deck(state_, source_id, p.deck);
    if (!found) {
        // Those of a host that is no source are counted where they arrive (the feed listener).
        if (!is_known_source(state_, source_id)) {
            return false;
        }
        if (const auto suppressed = ignored_event_lines_.admit()) {
            spdlog::info("Deck event {} for source deck {} ignored: no viewer deck has that id + source{}",
                         p.event, p.deck, log::suppressed_note(*suppressed));
        }
        return false;
    }
    const std::size_t k = *found;
    const double bpm = decks_[k].bpm;
    bool active = false;
    double length = 0.0;
    std::optional<double> beats;
    std::optional<std::pair<double, double>> bounds;
    if (p.event == "loop_exit") {
        // inactive, no beats, no bounds
    } else if (p.event == "loop_enter") {
        // Two values are the loop's bounds and a single one is its length in beats. With no values
        // the loop is reported with neither and stays inactive.
        if (p.values.size() >= 2) {
            bounds = std::make_pair(p.values[0], p.values[1]);
            // Reversed or equal bounds are still reported to the app, but the loop stays inactive,
            // so on_time does not look for wraps with a length of zero or less.
            if (p.values[0] < p.values[1]) {
                active = true;
                length = p.values[1] - p.values[0];
            }
        } else if (p.values.size() == 1) {
            beats = p.values[0];
            // Beats need a tempo to become seconds: 4 beats at 120 BPM give 4 * 60 / 120 = 2.0 s.
            // Before the deck's first time packet the tempo may be 0; the beats are then reported
            // while the loop stays inactive.
            if (p.values[0] > 0.0 && bpm > 0.0) {
                active = true;
                length = p.values[0] * 60.0 / bpm;
            }
        }
    } else {
        return false;
    }
    const double position = decks_[k].position;
    loops_[k].active = active;
    loops_[k].length = length;
    // Gives on_time a starting point, so its next step is measured from the deck's position when
    // the loop event came.
    loops_[k].last_position = position;
    post_loop_state(k, beats, bounds, position, bpm);
    return true;
}

// Does nothing until the deck has had a time packet. The frame count is compared rather than the
// time, so several packets within one frame send a single timecode; a step backwards changes the
// count too and is sent.
void BrvProcessor::emit_deck_timecode_if_changed(std::size_t k)
{
    const auto& time = cache_[k].time;
    if (!time)
        return;
    const LiveConfiguration configuration = state_.configuration();
    const double rate = configuration.frame_rate;
    // With a deck offset of 3600, a position of 12.5 and a global offset of -0.5, the timecode
    // shows 3612.0 seconds.
    double t = decks_[k].offset + time->position + configuration.global_offset;
    // Written as a negated comparison so that NaN also becomes 0 instead of reaching the frame
    // arithmetic.
    if (!(t > 0.0))
        t = 0.0;
    const std::int64_t total = total_frame_count(t, rate);
    if (total == last_emitted_count_[k])
        return;
    last_emitted_count_[k] = total;
    const TimecodeFields f = live_timecode_fields(t, rate);
    const auto& metadata = cache_[k].metadata;
    DeckTimecode tc;
    tc.deck = static_cast<std::uint8_t>(k + 1);
    tc.hours = f.hours;
    tc.minutes = f.minutes;
    tc.seconds = f.seconds;
    tc.frames = f.frames;
    tc.rate = rate;
    // Elapsed and remaining time describe the track itself, so the offsets are left out. A
    // position of 201 in a track of 200 seconds gives 0 remaining, not -1.
    tc.elapsed = std::max(time->position, 0.0);
    tc.remaining = std::max(time->length - time->position, 0.0);
    if (metadata)
        tc.title = metadata->title;
    publish(&FeedEventListener::on_deck_timecode, tc);
}

// Runs in a fixed order: update the live picture, publish it, then derive texts, beat, cues and
// timecode from it. It works from cached packets, so an event for another deck also leads here and
// mostly finds nothing new to send.
void BrvProcessor::refresh_live_outputs()
{
    const std::uint8_t live_deck = live_.live_deck;
    const bool live_valid = live_deck >= 1 && live_deck <= kViewerDeckCount;
    const LiveConfiguration configuration = state_.configuration();

    // The live picture.
    if (live_valid && cache_[live_deck - 1].time) {
        const BrvTimePacket& p = *cache_[live_deck - 1].time;
        // Recomputed on each refresh, so a changed offset shows without waiting for a new packet
        // from the live deck.
        live_.live_seconds = live_.live_offset + p.position + configuration.global_offset;
        live_.live_pitch = p.pitch;
        live_.live_beat_position = p.position2;
        live_.live_beat = p.beat;
        live_.live_bpm = p.bpm;
        live_packet_at_ = cache_[live_deck - 1].time_at;
        // Cues are compared with the plain track position, so no offset is added here.
        cue_.position = p.position;
    }

    // Timecode B.
    const std::uint8_t b = live_.timecode_b_deck;
    // A deck hidden by the deck count cannot drive Timecode B: with a limit of 4, deck 5 fails
    // because 4 is not below 4.
    if (b != 0 && b - 1U < state_.active_deck_limit() && cache_[b - 1].time) {
        const BrvTimePacket& p = *cache_[b - 1].time;
        live_.timecode_b_seconds = decks_[b - 1].offset + p.position + configuration.global_offset;
        live_.timecode_b_pitch = p.pitch;
        live_.timecode_b_valid = true;
    } else {
        // The old seconds and pitch remain in the picture, so readers must check the valid flag
        // before using them.
        live_.timecode_b_valid = false;
    }
    // Comes before the listener calls below, so a listener that reads the state finds the values
    // this refresh works with.
    state_.publish_live(live_);

    refresh_meta(live_deck);

    const double beat_position = live_.live_beat_position;
    const std::uint64_t beat = live_.live_beat;
    // Copied before refresh_beat moves last_beat_announced_ forward. Reading the member afterwards
    // would make the new-beat flag in LiveTempo false for a beat just announced.
    const std::uint64_t announced = last_beat_announced_;
    const double bpm = live_.live_bpm;
    refresh_beat(live_deck, beat_position, live_packet_at_, beat, announced, bpm);
    publish(&FeedEventListener::on_live_tempo, LiveTempo{bpm, beat != announced});
    refresh_cues(live_deck, beat_position);
    refresh_timecode(live_deck);

    for (const auto& flag : context_.refresh_flags)
        flag->store(true, kRelaxed);
}

void BrvProcessor::refresh_meta(std::uint8_t live_deck)
{
    // These views point into the cache, which nothing changes during this call. A deck without
    // metadata leaves them empty, and the empty texts are sent like others, replacing those of the
    // previous deck.
    std::string_view title;
    std::string_view artist;
    if (live_deck >= 1 && live_deck <= kViewerDeckCount) {
        if (const auto& metadata = cache_[live_deck - 1].metadata) {
            title = metadata->title;
            artist = metadata->artist;
        }
    }
    const auto now = context_.clock->now();
    // A change of live deck counts as a change even when both decks hold the same track.
    const bool same = live_deck == meta_.live_deck && title == meta_.title && artist == meta_.artist;
    // A clock that went backwards cannot say how long ago the last send was: wait for a change.
    if (same && (now < meta_.sent_at || now - meta_.sent_at < kLiveTextResend))
        return;
    publish(&FeedEventListener::on_live_track_texts, LiveTrackTexts{title, artist});
    if (!same) {
        meta_.live_deck = live_deck;
        meta_.title.assign(title);
        meta_.artist.assign(artist);
    }
    meta_.sent_at = now;
}

void BrvProcessor::refresh_beat(std::uint8_t live_deck, double beat_position, MonotonicClock::time_point at,
                                std::uint64_t beat, std::uint64_t announced, double bpm)
{
    // A beat number is announced once. Without a positive tempo the beat is not marked as
    // announced, so it can still go out when a tempo arrives.
    if (!(bpm > 0.0) || beat == announced)
        return;
    last_beat_announced_ = beat;
    const auto n = static_cast<double>(beat);
    publish(&FeedEventListener::on_live_beat, LiveBeat{n, bpm, live_deck, beat_position, at});
}

// The cue step's work while the cue list's read lock is held.
void BrvProcessor::step_cues(const std::vector<project::Cue>* cues, std::string_view title,
                             double beat_position)
{
    CueMemory& memory = cue_;
    // Spans from the last completed cue step to now, both in track position and in beats.
    const LiveMove move{memory.last_position, memory.position, memory.last_beat_position, beat_position};
    // Cues fire only if the previous step saw the same title. Otherwise the remembered position
    // belongs to another track, and a move from 180 s there to 5 s here would say nothing about
    // this track's cues.
    if (cues && memory.last_title && *memory.last_title == title) {
        const auto crossed = crossed_cues(*cues, move);
        if (!crossed.empty()) {
            CuesFired fired;
            fired.cue_ids.reserve(crossed.size());
            for (const std::size_t i : crossed)
                fired.cue_ids.push_back((*cues)[i].id);
            // One event carries the ids of all cues crossed in this move, but just the label of
            // the last one in the list.
            fired.label = (*cues)[crossed.back()].label;
            publish(&FeedEventListener::on_cues_fired, fired);
        }
    }
    // Comes after the test above, so the first step on a new track merely records where it starts,
    // and cues can fire from the second step on.
    if (!memory.last_title || *memory.last_title != title)
        memory.last_title.emplace(title);
    if (cues) {
        // The result points into the cue list, so it must not be kept past the caller's lock.
        if (const auto next = next_cue(*cues, move.position, move.beat_position)) {
            const bool in_beats = next->cue->beat_sync;
            if (context_.controller)
                post_app(app_command::NextCue{next->cue->label, next->remaining, in_beats});
            publish(&FeedEventListener::on_next_cue,
                    NextCueAhead{next->cue->label, next->count, next->remaining, in_beats});
        }
    }
    // Saved even when the track has no cues, so that cues added later are tested from the current
    // position.
    memory.last_position = move.position;
    memory.last_beat_position = move.beat_position;
}

void BrvProcessor::refresh_cues(std::uint8_t live_deck, double beat_position)
{
    if (!context_.cue_list)
        return;
    std::string_view title;
    if (live_deck >= 1 && live_deck <= kViewerDeckCount) {
        if (const auto& metadata = cache_[live_deck - 1].metadata)
            title = metadata->title;
    }
    if (title.empty()) {
        // Forgetting the title keeps the next titled step from firing cues across the gap.
        cue_.last_title.reset();
        return;
    }
    // Only tried: a writer (an edit or an import) never makes this thread wait.
    std::shared_lock lock(context_.cue_list->mutex, std::try_to_lock);
    // A skipped step leaves the remembered positions alone. With the last step at 10.0, a refused
    // lock at 10.1 and success at 10.2, the move tested is 10.0 to 10.2, so a cue at 10.05 still
    // lies inside it.
    if (!lock.owns_lock()) {
        spdlog::error("Failed to lock cuelist manager: the cue list is locked by a writer");
        return;
    }
    // The read lock is held through the listener calls in step_cues, so a listener must not lock
    // this mutex again on this thread.
    step_cues(context_.cue_list->manager.cues_for_track(title), title, beat_position);
}

void BrvProcessor::refresh_timecode(std::uint8_t live_deck)
{
    const double t = live_.live_seconds;
    const double rate = state_.configuration().frame_rate;
    const TimecodeFields fields = live_timecode_fields(t, rate);
    // update() stands left of && so that it runs on each refresh, even with the live flag off.
    // Swapped round, it would miss the frames that pass meanwhile.
    const bool outputs = continuity_.update(live_deck, total_frame_count(t, rate)) && live_.live_flag;
    const std::int32_t base = live_label_base(rate);
    const std::int32_t step = frame_step(context_.last_frame->load(kRelaxed), fields.frames, base);
    switch (frame_step_action(step)) {
    case FrameStepAction::kNothing:
        break;
    case FrameStepAction::kMissedAndCurrent:
        // The skipped frame goes first so that receivers get the frames in order. If there is no
        // previous frame, just the current one is sent.
        if (const auto missed = previous_frame(fields, base))
            send_timecode(*missed, rate, outputs);
        send_timecode(fields, rate, outputs);
        break;
    case FrameStepAction::kCurrentAndLeader:
        send_timecode(fields, rate, outputs);
        send_leader_packet(live_deck);
        break;
    }
    // Stored even when nothing was sent, so the next step is counted from this refresh.
    context_.last_frame->store(fields.frames, kRelaxed);
}

// The frame is published even when `outputs` is false; the flag travels with it, and each listener
// has to act on it.
void BrvProcessor::send_timecode(const TimecodeFields& f, double rate, bool outputs)
{
    publish(&FeedEventListener::on_live_timecode,
            LiveTimecodeFrame{f.hours, f.minutes, f.seconds, f.frames, rate, outputs});
}

void BrvProcessor::send_leader_packet(std::uint8_t live_deck)
{
    publish(&FeedEventListener::on_leader_tick, LeaderTick{live_deck, live_.live_seconds});
}

} // namespace qm::feed
