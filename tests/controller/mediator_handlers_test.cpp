// The mediator handlers: deck-number validation, live offset, outputs, posted UI closures, cue
// recording and setlist additions.
#include "controller/mediator_handlers.hpp"

#include "controller/program_handlers.hpp"
#include "controller_fakes.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "feed/processing/testing/immediate_routing.hpp"
#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace qm::controller {
namespace {

using test::FakeWindows;
using test::LogCapture;

class RecordingOutputs final : public MediatorOutputs
{
  public:
    void post_deck_selected(std::uint8_t deck) override { selected.push_back(deck); }
    void post_live(bool on) override { live.push_back(on); }
    bool tcnet_running() const override { return tcnet; }
    void post_tcnet_live_layer(std::uint8_t deck) override { layers.push_back(deck); }
    std::vector<int> selected;
    std::vector<bool> live;
    std::vector<int> layers;
    bool tcnet = false;
};

class MediatorHandlersTest : public ::testing::Test
{
  protected:
    MediatorHandlersTest()
    {
        context.live = live;
        context.cuelist = cuelist;
        context.setlist = setlist;
        context.outputs = outputs;
        context.controller = controller;
        context.routing = routing;
        context.windows = &windows;
        context.cue_list_changes = test::followed_cue_list_changes(windows.cue_list, cuelist, *live);
        context.post_to_ui = [this](std::function<void()> closure) -> Result<void> {
            if (ui_gone) {
                return make_error("no event loop");
            }
            closures.push_back(std::move(closure));
            return {};
        };
        windows.cue_list.visible = true;
    }

    // The live deck as the operator picks it: a command to the processing thread, which owns it.
    void select_live_deck(std::uint8_t deck)
    {
        (void)routing->post(feed::brv_event::Command{0, feed::brv_event::live_command::SelectLiveDeck{deck}});
    }
    // One word of the configuration changed, published whole as the live configuration service does.
    template <class T, class V> void configure(T feed::LiveConfiguration::*field, V value)
    {
        feed::LiveConfiguration configuration = live->configuration();
        configuration.*field = static_cast<T>(value);
        live->publish_configuration(configuration);
    }

    // Runs the posted closures, as the UI event loop would later.
    void run_ui()
    {
        for (auto& closure : closures) {
            closure();
        }
        closures.clear();
    }

    FakeWindows windows;
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<project::SharedCueList> cuelist = std::make_shared<project::SharedCueList>();
    std::shared_ptr<project::SharedSetlist> setlist = std::make_shared<project::SharedSetlist>();
    std::shared_ptr<feed::testing::ImmediateRouting> routing =
        std::make_shared<feed::testing::ImmediateRouting>(live);
    std::shared_ptr<RecordingOutputs> outputs = std::make_shared<RecordingOutputs>();
    std::shared_ptr<qm::testing::RecordingAppSender> controller =
        std::make_shared<qm::testing::RecordingAppSender>();
    std::vector<std::function<void()>> closures;
    bool ui_gone = false;
    MediatorHandlerContext context;
};

TEST_F(MediatorHandlersTest, LiveDeckKeyAcceptsZeroToTheDeckCountTruncated)
{
    struct Case
    {
        std::uint8_t deck_count;
        double value;
        int expected; // -1: ignored
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {4, 2.9, 2}, {4, 4.0, 4},  {4, 4.5, -1}, {4, 7.0, -1}, {4, -1.0, -1}, {4, nan, -1}, {4, 0.0, 0},
        {0, 1.0, 1}, {0, 1.5, -1}, {0, 0.0, 0},  {6, 6.0, 6},  {9, 6.9, -1},  {9, 6.0, 6},
    };
    for (const auto& c : cases) {
        configure(&feed::LiveConfiguration::deck_count, c.deck_count);
        select_live_deck(5);
        outputs->selected.clear();
        handle_live_deck_selected(context, c.value);
        run_ui();
        if (c.expected < 0) {
            EXPECT_EQ(live->live().live_deck, 5) << c.value;
            EXPECT_TRUE(outputs->selected.empty()) << c.value;
            continue;
        }
        EXPECT_EQ(live->live().live_deck, c.expected) << c.value;
        EXPECT_EQ(outputs->selected, std::vector<int>{c.expected});
        EXPECT_EQ(windows.main_bridge().live_deck(), c.expected);
        EXPECT_EQ(windows.monitor.bridge.live_deck(), c.expected);
    }
}

TEST_F(MediatorHandlersTest, LiveDeckMovesTheLiveOffsetAndTellsTcnetOnlyWhileItRuns)
{
    // Deck 2's offset, as the processing thread takes it: by its own command.
    (void)routing->post(feed::brv_event::Command{0, feed::brv_event::live_command::SetDeckOffset{2, 30.0}});
    // Deck 1 live with offset 5 first, the same way.
    (void)routing->post(feed::brv_event::Command{0, feed::brv_event::live_command::SetDeckOffset{1, 5.0}});
    select_live_deck(1);
    ASSERT_DOUBLE_EQ(live->live().live_offset, 5.0);
    handle_live_deck_selected(context, 2.0);
    EXPECT_DOUBLE_EQ(live->live().live_offset, 30.0);
    EXPECT_TRUE(outputs->layers.empty());
    outputs->tcnet = true;
    handle_live_deck_selected(context, 0.0);
    EXPECT_DOUBLE_EQ(live->live().live_offset, 30.0); // 0 keeps the offset
    EXPECT_EQ(outputs->layers, std::vector<int>{0});

    windows.decks[2].visible = true;
    run_ui();
    EXPECT_EQ(windows.decks[2].bridge.live_deck(), 0);
    EXPECT_EQ(windows.decks[3].bridge.live_deck(), 0);
    handle_live_deck_selected(context, 2.0);
    run_ui();
    EXPECT_EQ(windows.decks[2].bridge.live_deck(), 2);
    EXPECT_EQ(windows.decks[3].bridge.live_deck(), 0); // hidden

    ui_gone = true;
    LogCapture log;
    handle_live_deck_selected(context, 1.0);
    EXPECT_NE(log.text().find("error Error updating UI: no event loop"), std::string::npos) << log.text();
}

TEST_F(MediatorHandlersTest, ShowLiveDeckSaturates)
{
    const std::pair<double, int> cases[] = {
        {3.7, 3}, {1e12, 2147483647}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.0, 0}};
    for (const auto& [value, expected] : cases) {
        show_live_deck(windows, value);
        EXPECT_EQ(windows.main_bridge().live_deck(), expected) << value;
    }
}

TEST_F(MediatorHandlersTest, LiveFlagAndTimecodeBDeck)
{
    handle_live_flag(context, 1.0);
    run_ui();
    EXPECT_TRUE(live->live().live_flag);
    EXPECT_TRUE(windows.main_bridge().on_air());
    handle_live_flag(context, 0.0);
    run_ui();
    EXPECT_FALSE(windows.main_bridge().on_air());
    EXPECT_EQ(outputs->live, (std::vector<bool>{true, false}));

    configure(&feed::LiveConfiguration::deck_count, 4);
    handle_timecode_b_deck_selected(context, 3.0);
    EXPECT_EQ(live->live().timecode_b_deck, 3);
    // Past the deck count, past six or below Off: nothing changes.
    for (const double refused : {5.0, 9.0, -1.0}) {
        handle_timecode_b_deck_selected(context, refused);
        EXPECT_EQ(live->live().timecode_b_deck, 3) << refused;
    }
    handle_timecode_b_deck_selected(context, 0.0);
    EXPECT_EQ(live->live().timecode_b_deck, 0);
}

TEST_F(MediatorHandlersTest, RecordCueUsesTheDeckTitleWhenTheTextIsEmpty)
{
    feed::DeckNumbers deck_three;
    deck_three.position = 95.5;
    deck_three.beat_position = 190.0;
    live->publish_deck(2, deck_three, "Deck Three Song");
    configure(&feed::LiveConfiguration::frame_rate, 25.0);

    handle_record_cue(context, 3, "");
    const auto posted = controller->take();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(std::get<app_command::RefreshDeckCues>(posted[0]).deck, 3);
    const auto* cues = cuelist->manager.cues_for_track("Deck Three Song");
    ASSERT_NE(cues, nullptr);
    EXPECT_DOUBLE_EQ((*cues)[0].time, 95.5);
    EXPECT_DOUBLE_EQ((*cues)[0].beatgrid, 190.0);
    run_ui();
    ASSERT_EQ(windows.main_bridge().deck_cues_row(2)->size(), 1);
    EXPECT_EQ(windows.main_bridge().deck_cues_row(2)->value(0).timecode, "00:01:35:13");
    ASSERT_EQ(windows.cue_list.rows.size(), 1U);
    EXPECT_EQ(windows.cue_list.rows[0].track, "Deck Three Song");

    // Deck 0 with no text, and a deck without a track, record nothing.
    handle_record_cue(context, 0, "");
    handle_record_cue(context, 4, "");
    EXPECT_TRUE(closures.empty());
    EXPECT_TRUE(controller->posted().empty());

    // A deck out of range with a title only refreshes the cue list window.
    handle_record_cue(context, 9, "Named");
    EXPECT_EQ(cuelist->manager.cues_for_track("Named"), nullptr);
    EXPECT_EQ(closures.size(), 1U);
}

// A cue recorded while the deck's track changes, many times over: each is filed under the track whose
// time and beat it took, never under one track with the other's numbers.
TEST_F(MediatorHandlersTest, ACueRecordedAtATrackChangeIsFiledUnderTheTrackItsTimeBelongsTo)
{
    struct Track
    {
        std::string title;
        double position;
        double beat;
    };
    const std::array<Track, 2> tracks{Track{"Track A", 10.0, 20.0}, Track{"Track B", 500.0, 1000.0}};
    const auto publish = [&](const Track& track) {
        feed::DeckNumbers numbers;
        numbers.position = track.position;
        numbers.beat_position = track.beat;
        live->publish_deck(0, numbers, track.title);
    };
    publish(tracks[0]);
    std::atomic<bool> recording{true};
    std::thread writer([&] {
        for (long i = 1; recording.load() && i < 100000000; ++i) {
            publish(tracks[static_cast<std::size_t>(i % 2)]);
        }
    });
    constexpr int kRecorded = 5000;
    for (int i = 0; i < kRecorded; ++i) {
        handle_record_cue(context, 1, "");
    }
    recording = false;
    writer.join();

    std::size_t filed = 0;
    for (const Track& track : tracks) {
        const auto* cues = cuelist->manager.cues_for_track(track.title);
        ASSERT_NE(cues, nullptr) << track.title;
        std::size_t wrong = 0;
        for (const project::Cue& cue : *cues) {
            wrong += cue.time != track.position || cue.beatgrid != track.beat ? 1U : 0U;
        }
        EXPECT_EQ(wrong, 0U) << track.title;
        filed += cues->size();
    }
    EXPECT_EQ(filed, static_cast<std::size_t>(kRecorded));
}

TEST_F(MediatorHandlersTest, AddToSetlistRefreshesEvenForATitleAlreadyThere)
{
    handle_add_to_setlist(context, 0, "Opening");
    run_ui();
    handle_add_to_setlist(context, 2, "Opening");
    ASSERT_EQ(closures.size(), 1U);
    run_ui();
    EXPECT_EQ(setlist->manager.titles().size(), 1U);
    ASSERT_EQ(windows.setlist.rows.size(), 1U);
    EXPECT_EQ(windows.setlist.rows[0].title, "Opening");
    EXPECT_EQ(windows.setlist.fills, 2);
    handle_add_to_setlist(context, 7, "");
    EXPECT_TRUE(closures.empty());
}

// Each of the five keys reaches its own handler on the mediator thread: live deck, Timecode B deck, live
// flag, record cue, add to setlist.
TEST_F(MediatorHandlersTest, RegisteredOnTheMediatorThreadForTheFiveKeys)
{
    auto mediator = Mediator::create();
    ASSERT_TRUE(mediator->start());
    configure(&feed::LiveConfiguration::deck_count, 4);
    // The closures for the windows are not run here: they would be the UI's.
    context.post_to_ui = [](std::function<void()>) -> Result<void> { return {}; };
    register_mediator_handlers(*mediator, std::make_shared<MediatorHandlerContext>(context));
    (void)mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 2.9});
    (void)mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 7.0});
    (void)mediator->post(mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, 4.0});
    (void)mediator->post(mediator_message::Numeric{kMediatorKeyLive, 0, 1.0});
    (void)mediator->post(mediator_message::String{kMediatorKeyRecordCue, 3, "Track"});
    (void)mediator->post(mediator_message::String{kMediatorKeyAddToSetlist, 4, "Other"});
    EXPECT_TRUE(mediator->finish(std::chrono::seconds(5)));
    mediator->shutdown();
    EXPECT_EQ(live->live().timecode_b_deck, 4);
    EXPECT_EQ(live->live().live_deck, 2);
    EXPECT_EQ(outputs->live, std::vector<bool>{true});
    EXPECT_NE(cuelist->manager.cues_for_track("Track"), nullptr);
    EXPECT_EQ(setlist->manager.titles(), std::vector<std::string>{"Other"});
}

namespace live_under_feed {

constexpr std::uint32_t kSource = 0x0a000001;
constexpr double kGlobalOffset = 0.5;
// Deck 1 plays positions 0 … 10 s in frame steps with offset 100, deck 2 positions 500 … 510 s with
// offset 3000: each mix of one deck's position with the other's offset falls far between the two
// right ranges.
constexpr std::array<double, 2> kOffsets{100.0, 3000.0};
constexpr std::array<double, 2> kBases{0.0, 500.0};
constexpr int kPositions = 10;

// Within a second of one deck's range (a timecode frame is cut down to its frame).
bool is_one_decks_time(double seconds)
{
    for (std::size_t k = 0; k < 2; ++k) {
        const double start = kBases[k] + kOffsets[k] + kGlobalOffset;
        if (seconds >= start - 1.0 && seconds < start + kPositions + 1.0) {
            return true;
        }
    }
    return false;
}

// Runs on the processing thread: checks the live time after every refresh and every timecode sent.
class LiveTimeCheck final : public feed::FeedEventListener
{
  public:
    explicit LiveTimeCheck(std::shared_ptr<const feed::LiveDeckState> live) : live_(std::move(live)) {}

    void on_live_tempo(const feed::LiveTempo& event) override
    {
        (void)event;
        const double seconds = live_->live().live_seconds;
        ++refreshes;
        if (seconds != 0.0 && !is_one_decks_time(seconds)) {
            ++wrong;
        }
    }
    void on_live_timecode(const feed::LiveTimecodeFrame& event) override
    {
        const double seconds =
            event.hours * 3600.0 + event.minutes * 60.0 + event.seconds + event.frames / event.rate;
        ++frames;
        if (seconds != 0.0 && !is_one_decks_time(seconds)) {
            ++wrong;
        }
    }

    long refreshes = 0;
    long frames = 0;
    long wrong = 0;

  private:
    std::shared_ptr<const feed::LiveDeckState> live_;
};

} // namespace live_under_feed

// The live deck flips between two playing decks with different offsets from the mediator thread:
// every live time (the LTC/MTC word and each timecode frame sent) is one deck's position plus that
// deck's offset and the global offset, never one deck's position with the other's offset.
TEST_F(MediatorHandlersTest, LiveDeckFlipsWhileTheFeedPlaysNeverMixOneDecksOffsetWithTheOther)
{
    using namespace live_under_feed;
    // As start-up does before the processing thread runs.
    feed::DeckRouting start;
    start.decks[0] = feed::DeckRoute{kSource, 1};
    start.decks[1] = feed::DeckRoute{kSource, 2};
    live->publish_routing(start);
    configure(&feed::LiveConfiguration::global_offset, kGlobalOffset);
    feed::LiveSnapshot first = live->live();
    first.live_deck = 1;
    first.live_offset = kOffsets[0];
    live->publish_live(first);
    outputs->tcnet = true;

    auto check = std::make_shared<LiveTimeCheck>(live);
    feed::BrvThreadContext processing_context;
    auto [sender, receiver] = feed::make_brv_event_channel();
    processing_context.events = receiver;
    processing_context.state = live;
    processing_context.listeners = {check};
    // The decks' offsets reach the processing thread as its own commands, first in its queue.
    for (std::uint8_t deck : {1, 2}) {
        ASSERT_FALSE(sender.post(feed::brv_event::Command{
            0, feed::brv_event::live_command::SetDeckOffset{deck, kOffsets[deck - 1U]}}));
    }
    context.routing = std::make_shared<feed::BrvEventSender>(sender);
    auto feed_sender = std::make_unique<feed::BrvEventSender>(std::move(sender));
    std::thread processing(
        [processing_context]() mutable { feed::run_brv_processing_thread(std::move(processing_context)); });

    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int i = 0; i < 40000; ++i) {
            for (std::uint8_t deck : {1, 2}) {
                feed::BrvTimePacket packet;
                packet.deck = deck;
                packet.position = kBases[deck - 1U] + (i % (kPositions * 30)) / 30.0;
                packet.bpm = 120.0;
                packet.pitch = 1.0;
                (void)feed_sender->post(feed::brv_event::Time{kSource, packet});
            }
            if (i % 20 == 19) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        feeding = false;
    });

    // The mediator thread flips the live deck for as long as the feed plays.
    long flips = 0;
    while (feeding.load() && flips < 1000000) {
        handle_live_deck_selected(context, flips % 2 == 0 ? 2.0 : 1.0);
        ++flips;
    }
    feeder.join();
    // Dropping the last senders lets the processing thread drain the queue and end.
    context.routing.reset();
    feed_sender.reset();
    processing.join();

    EXPECT_GT(flips, 100);
    EXPECT_GT(check->refreshes, 1000);
    EXPECT_GT(check->frames, 100);
    EXPECT_EQ(check->wrong, 0);
}

} // namespace
} // namespace qm::controller

namespace qm::controller {
namespace {

// A console flooding the program queues one window update per kind, whatever the message count;
// the update that runs shows the newest state, and the next message after it queues again.
TEST_F(MediatorHandlersTest, AFloodQueuesOneWindowUpdatePerKindShowingTheNewestState)
{
    configure(&feed::LiveConfiguration::deck_count, 4);
    live->publish_deck(0, {}, "Flooded");
    for (int i = 0; i < 1000; ++i) {
        feed::DeckNumbers numbers;
        numbers.position = i * 0.5;
        live->publish_deck_numbers(0, numbers);
        handle_record_cue(context, 1, "");
        handle_live_deck_selected(context, double(1 + i % 4));
        handle_live_flag(context, double(i % 2));
        handle_add_to_setlist(context, 0, "Title " + std::to_string(i));
    }
    // Deck 1's markers, the cue list window, the live deck, the live flag, the setlist.
    EXPECT_EQ(closures.size(), 5U);
    run_ui();
    EXPECT_EQ(windows.main_bridge().deck_cues_row(0)->size(), 1000);
    EXPECT_EQ(windows.cue_list.rows.size(), 1000U);
    EXPECT_EQ(windows.main_bridge().live_deck(), 4);
    EXPECT_TRUE(windows.main_bridge().on_air());
    EXPECT_EQ(windows.setlist.rows.size(), 1000U);
    EXPECT_EQ(windows.setlist.fills, 1);

    handle_live_flag(context, 0.0);
    ASSERT_EQ(closures.size(), 1U);
    run_ui();
    EXPECT_FALSE(windows.main_bridge().on_air());
}

} // namespace
} // namespace qm::controller
