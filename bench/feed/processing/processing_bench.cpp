// Throughput of the BRV processing thread with discarding outputs, and the cost of one refresh step.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/audio_feed_events.hpp"
#include "controller/ui_feed_events.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "midi/midi_feed_events.hpp"
#include "net/artnet/feed_artnet.hpp"
#include "net/brv/feed_group_events.hpp"
#include "net/link/link_feed_events.hpp"
#include "net/osc/feed_osc.hpp"
#include "scripting/script_feed_events.hpp"
#include "sharing/sharing_commands.hpp"
#include "web/web_feed_events.hpp"

namespace qm::feed {
namespace {

constexpr std::uint32_t kSource = 0x0a000001;

// The thread's start and end lines would drown the figures.
const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

// Counts and discards, so the measurement is the processing, not the recording.
template <typename Command> class CountingSender final : public CommandSender<Command>
{
  public:
    std::optional<Command> post(Command) override
    {
        count.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    std::atomic<std::uint64_t> count{0};
};

class NullScripts final : public qm::scripting::ScriptEventSink
{
  public:
    void post_beat(double, std::uint8_t, std::uint8_t) override {}
    void post_cue(std::uint32_t) override {}
    void post_metadata(std::string, std::string, std::string, std::uint8_t) override {}
};

class NullMidi final : public qm::midi::MidiOutSink
{
  public:
    void send_timecode(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {}
    void send_beat() override {}
    void send_tempo(double) override {}
};

BrvThreadContext make_context()
{
    BrvThreadContext context;
    const std::shared_ptr<qm::NetCommandSender> net = std::make_shared<CountingSender<NetCommand>>();
    context.controller = std::make_shared<CountingSender<AppCommand>>();
    auto midi = std::make_shared<qm::midi::MidiOutHandle>();
    midi->sink = std::make_shared<NullMidi>();
    auto cues = std::make_shared<qm::project::SharedCueList>();
    std::vector<qm::project::Cue> track;
    for (std::uint32_t i = 0; i < 32; ++i) {
        track.push_back({"cue " + std::to_string(i), 10.0 * i, 20.0 * i, i, i % 2 == 0});
    }
    cues->set_cues("Track 1", std::move(track));
    context.cue_list = cues;
    // The program's outputs of the feed, in its order; the fed servers do not run.
    context.listeners = {
        std::make_shared<qm::controller::UiFeedEvents>(context.controller),
        std::make_shared<qm::brv::FeedGroupEvents>(qm::brv::make_feed_group_poster(net),
                                                   std::make_shared<qm::feed::SharedProjectName>()),
        std::make_shared<qm::link::LinkFeedEvents>(qm::link::make_poster(net)),
        std::make_shared<qm::osc::OscFeedEvents>(net),
        std::make_shared<qm::osc::Ma3FeedEvents>(net),
        std::make_shared<qm::artnet::ArtnetFeedEvents>(net),
        std::make_shared<qm::audio::BeatCellsWriter>(std::make_shared<qm::audio::BeatTrigger>(0),
                                                     std::make_shared<qm::audio::BeatCells>()),
        std::make_shared<qm::midi::MidiFeedEvents>(midi),
        std::make_shared<qm::web::WebFeedEvents>(qm::web::make_feed_poster(net, qm::web::kService), nullptr,
                                                 qm::web::FeedParts::viewer),
        std::make_shared<qm::web::WebFeedEvents>(qm::web::make_feed_poster(net, qm::sharing::kService),
                                                 nullptr, qm::web::FeedParts::with_sharing),
        std::make_shared<qm::scripting::ScriptFeedEvents>(std::make_shared<NullScripts>())};
    auto& state = *context.state;
    // As start-up does before any processor exists: each processor starts from this picture.
    LiveConfiguration configuration = state.configuration();
    configuration.deck_count = 6;
    configuration.frame_rate = 25.0;
    state.publish_configuration(configuration);
    LiveSnapshot live = state.live();
    live.live_deck = 1;
    live.live_flag = true;
    state.publish_live(live);
    DeckRouting routing;
    for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
        routing.decks[k] = DeckRoute{kSource, static_cast<std::uint8_t>(k + 1)};
    }
    state.publish_routing(routing);
    return context;
}

BrvTimePacket time_at(std::uint8_t deck, std::int64_t tick)
{
    BrvTimePacket p;
    p.deck = deck;
    p.position = 0.04 * static_cast<double>(tick); // 25 packets a second per deck
    p.position2 = p.position * 2.0;
    p.beat = static_cast<std::uint8_t>((tick / 12) % 4 + 1);
    p.bpm = 120.0;
    p.pitch = 1.0;
    p.length = 600.0;
    return p;
}

// Time packets for six decks, posted from another thread, through the queue and the thread body.
void BM_ProcessingThreadSixDecks(benchmark::State& bench)
{
    constexpr std::int64_t kTicks = 2000;
    for (auto _ : bench) {
        BrvThreadContext context = make_context();
        auto [sender, receiver] = make_brv_event_channel();
        context.events = receiver;
        for (std::uint8_t d = 1; d <= 6; ++d) {
            (void)sender.post(brv_event::Metadata{
                kSource, BrvMetadataPacket{d, "Track " + std::to_string(d), "Artist", "Album", ""}});
        }
        std::thread thread(run_brv_processing_thread, std::move(context));
        for (std::int64_t tick = 0; tick < kTicks; ++tick) {
            for (std::uint8_t d = 1; d <= 6; ++d) {
                (void)sender.post(brv_event::Time{kSource, time_at(d, tick)});
            }
        }
        {
            BrvEventSender last = std::move(sender);
        }
        thread.join();
    }
    bench.SetItemsProcessed(bench.iterations() * (kTicks * 6 + 6));
}
BENCHMARK(BM_ProcessingThreadSixDecks)->Unit(benchmark::kMillisecond)->UseRealTime();

// One refresh step after a time packet of the live deck that moves one frame.
void BM_RefreshStep(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    (void)processor.on_metadata(kSource, BrvMetadataPacket{1, "Track 1", "Artist", "Album", ""});
    std::int64_t tick = 0;
    for (auto _ : bench) {
        (void)processor.on_time(kSource, time_at(1, tick++));
        const auto start = std::chrono::steady_clock::now();
        processor.refresh_live_outputs();
        const auto end = std::chrono::steady_clock::now();
        bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_RefreshStep)->UseManualTime();

// A time event and the refresh that follows, as the thread runs them, without the queue.
void BM_TimeEventAndRefresh(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    (void)processor.on_metadata(kSource, BrvMetadataPacket{1, "Track 1", "Artist", "Album", ""});
    std::int64_t tick = 0;
    for (auto _ : bench) {
        const auto deck = static_cast<std::uint8_t>(tick % 6 + 1);
        if (processor.handle(brv_event::Time{kSource, time_at(deck, tick / 6)})) {
            processor.refresh_live_outputs();
        }
        ++tick;
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TimeEventAndRefresh);

// A reader's consistent snapshot of the routing: one viewer deck, and the whole record.
void BM_RoutingSnapshotDeck(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    const LiveDeckState& state = *context.state;
    std::size_t k = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state.deck(k));
        k = (k + 1) % kViewerDeckCount;
    }
}
BENCHMARK(BM_RoutingSnapshotDeck);

void BM_RoutingSnapshotWhole(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    const LiveDeckState& state = *context.state;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state.routing());
    }
}
BENCHMARK(BM_RoutingSnapshotWhole);

// The whole snapshot while another thread swaps two decks as fast as it can (the worst case for the
// sequence lock's retries).
void BM_RoutingSnapshotUnderSwaps(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    LiveDeckState& state = *context.state;
    DeckRouting straight = state.routing();
    DeckRouting swapped = straight;
    (void)choose_source_deck(swapped, 1, 2);
    std::atomic<bool> running{true};
    std::thread writer([&] {
        for (bool flip = false; running.load(std::memory_order_relaxed); flip = !flip) {
            state.publish_routing(flip ? swapped : straight);
        }
    });
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state.routing());
    }
    running = false;
    writer.join();
}
BENCHMARK(BM_RoutingSnapshotUnderSwaps);

// A routed datagram: one time event's lookup and handling, without the refresh step.
void BM_RoutedTimeEvent(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    std::int64_t tick = 0;
    for (auto _ : bench) {
        const auto deck = static_cast<std::uint8_t>(tick % 6 + 1);
        benchmark::DoNotOptimize(processor.on_time(kSource, time_at(deck, tick / 6)));
        ++tick;
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RoutedTimeEvent);

// A swap posted as a routing command and applied: one publish of the whole record.
void BM_RoutingSwapCommand(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    bool back = false;
    for (auto _ : bench) {
        processor.on_command(
            brv_event::routing_command::ChooseSourceDeck{1, back ? std::uint8_t{1} : std::uint8_t{2}});
        back = !back;
    }
}
BENCHMARK(BM_RoutingSwapCommand);

// The live commands as the processing thread applies them: the live deck flipping between two decks
// (with its offset), a deck's offset, and the whole live configuration.
void BM_LiveDeckCommand(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    std::uint8_t deck = 1;
    for (auto _ : bench) {
        deck = deck == 1 ? 2 : 1;
        processor.on_command(brv_event::live_command::SelectLiveDeck{deck});
    }
}
BENCHMARK(BM_LiveDeckCommand);

void BM_DeckOffsetCommand(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    double offset = 0.0;
    for (auto _ : bench) {
        offset += 1.0;
        processor.on_command(brv_event::live_command::SetDeckOffset{1, offset});
    }
}
BENCHMARK(BM_DeckOffsetCommand);

void BM_LiveConfigurationCommand(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    BrvProcessor processor(context);
    brv_event::live_command::ApplyLiveConfiguration configuration{
        {.frame_rate = 25.0, .global_offset = 0.5, .fader_control_mode = 1, .deck_count = 6}};
    for (auto _ : bench) {
        configuration.global_offset += 1.0;
        processor.on_command(configuration);
    }
}
BENCHMARK(BM_LiveConfigurationCommand);

// A live deck change from post to applied: through the queue and the thread body, one command per
// round trip (the poster waits until the thread has stored the deck).
void BM_LiveDeckCommandThroughTheThread(benchmark::State& bench)
{
    BrvThreadContext context = make_context();
    auto [sender, receiver] = make_brv_event_channel();
    context.events = receiver;
    const std::shared_ptr<LiveDeckState> state = context.state;
    std::thread thread(run_brv_processing_thread, std::move(context));
    std::uint8_t deck = 1;
    for (auto _ : bench) {
        deck = deck == 1 ? 2 : 1;
        (void)sender.post(brv_event::Command{0, brv_event::live_command::SelectLiveDeck{deck}});
        while (state->live().live_deck != deck) {
        }
    }
    {
        BrvEventSender last = std::move(sender);
    }
    thread.join();
}
BENCHMARK(BM_LiveDeckCommandThroughTheThread)->UseRealTime();

} // namespace
} // namespace qm::feed
