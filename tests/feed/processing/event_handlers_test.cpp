// The processing thread's event handlers: metadata, control, waveform requests, deck events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processing_fixture.hpp"
#include "support/log_capture.hpp"
#include "util/text.hpp"

namespace qm::feed {
namespace {

using namespace qm::feed::testing;
namespace ac = qm::app_command;

// Feeds packets and events to the processor and checks what it hands to the network, the
// application, TCNet, the scripts and its listeners. The fixture supplies the processor, the
// shared state and recording senders whose take call empties them, so a test drops setup posts
// first and then reads just those of the step under test. Routing decides which viewer deck a
// source deck feeds, and several tests edit it before sending. Processor state lasts through a
// test, so the order of packets matters wherever a change, a loop or a frame is compared with what
// came before.
class EventHandlers : public ::testing::Test, public ProcessingFixture
{
};

// The changed tracks the processor announced to its listeners.
struct TrackChanges final : FeedEventListener
{
    void on_track_changed(const TrackChanged& event) override { seen.push_back(event); }
    std::vector<TrackChanged> seen;
};

// Picks the OSC sends out of a mixed command list, in their order. A send whose content is not a
// single message makes std::get throw, which fails the test instead of skipping the packet.
std::vector<OscMessage> osc_messages(const std::vector<NetCommand>& commands)
{
    std::vector<OscMessage> out;
    for (const auto& c : only<nc::SendOsc>(commands)) {
        out.push_back(std::get<OscMessage>(c.packet.content));
    }
    return out;
}

TEST_F(EventHandlers, MetadataChangedAndUnchanged)
{
    struct Step
    {
        const char* name;
        BrvMetadataPacket packet;
        bool script_event; // changed title, artist or album
        bool title_change; // loop reset and deck titles
    };
    // The rows run on one processor and each is judged against the row before it, so their order
    // is part of the test. "Song B" keeps the artist "Other" from the previous row, which leaves
    // the title as the sole difference.
    const std::vector<Step> steps = {
        {"first metadata", metadata_packet(1, "Song A"), true, true},
        {"identical metadata", metadata_packet(1, "Song A"), false, false},
        {"only the file path differs", BrvMetadataPacket{1, "Song A", "Artist", "Album", "/elsewhere.mp3"},
         false, false},
        {"new artist, same title", metadata_packet(1, "Song A", "Other"), true, false},
        {"new title", metadata_packet(1, "Song B", "Other"), true, true},
    };
    const auto track_changes = std::make_shared<TrackChanges>();
    context.listeners.push_back(track_changes);
    for (const auto& step : steps) {
        clear();
        track_changes->seen.clear();
        *context.refresh_flags[0] = false;
        ASSERT_TRUE(processor->on_metadata(kSource, step.packet)) << step.name;
        // Each queue is taken once into a local because taking empties it, and several checks
        // below read the same list.
        const auto net_posts = net->take();
        const auto app_posts = app->take();

        // Every metadata repeats the OSC meta message, the track message and the TCNet track.
        const auto osc = osc_messages(net_posts);
        ASSERT_EQ(osc.size(), 1U) << step.name;
        EXPECT_EQ(osc[0].address, "/quillmarsh/meta/1");
        EXPECT_EQ(osc[0].arguments,
                  (std::vector<OscArgument>{step.packet.title, step.packet.artist, step.packet.album}));
        EXPECT_EQ(
            only<ac::TrackChanged>(app_posts),
            (std::vector<ac::TrackChanged>{{step.packet.title, step.packet.artist, step.packet.album, 1}}))
            << step.name;
        EXPECT_EQ(only<TcnetTrack>(tcnet->take()).size(), 1U) << step.name;
        // The flag was lowered before the step, so finding it raised shows that identical metadata
        // asks for a refresh too.
        EXPECT_TRUE(context.refresh_flags[0]->load()) << step.name;

        EXPECT_EQ(scripts->take().size(), step.script_event ? 1U : 0U) << step.name;
        // A changed track is announced (the UI's listener has the waveforms reload on it).
        ASSERT_EQ(track_changes->seen.size(), step.script_event ? 1U : 0U) << step.name;
        if (step.script_event) {
            const TrackChanged& changed = track_changes->seen[0];
            EXPECT_EQ(changed.deck, 1) << step.name;
            EXPECT_EQ(changed.title, step.packet.title) << step.name;
            EXPECT_EQ(changed.artist, step.packet.artist) << step.name;
            EXPECT_EQ(changed.album, step.packet.album) << step.name;
        }

        const auto loops = only<ac::LoopChanged>(app_posts);
        const auto titles = only<nc::DeckTitles>(net_posts);
        if (step.title_change) {
            ASSERT_EQ(loops.size(), 1U) << step.name;
            // No length and no bounds mean that no loop is active. Position and tempo are 0
            // because no time packet has reached this deck in the test.
            EXPECT_EQ(loops[0], (ac::LoopChanged{std::nullopt, std::nullopt, 0.0, 0.0, 1}));
            ASSERT_EQ(titles.size(), 1U) << step.name;
            EXPECT_EQ(titles[0].titles[0], step.packet.title);
            EXPECT_EQ(titles[0].titles[1], "");
        } else {
            EXPECT_TRUE(loops.empty()) << step.name;
            EXPECT_TRUE(titles.empty()) << step.name;
        }
    }
}

// Consoles address the viewer deck the operator sees, not the gateway's deck number.
TEST_F(EventHandlers, MetaAddressNamesTheViewerDeck)
{
    LiveConfiguration configuration = state().configuration();
    configuration.deck_count = 6;
    state().publish_configuration(configuration);
    // Source deck 2 normally feeds viewer deck 2. Clearing that route and giving index 4 the same
    // source deck moves it to viewer deck 5, so the address and the track message must carry 5
    // rather than 2.
    edit_routing([](DeckRouting& r) {
        r.decks[1].source_id = 0;
        r.decks[4] = DeckRoute{kSource, 2};
    });
    ASSERT_TRUE(processor->on_metadata(kSource, metadata_packet(2, "Fifth")));
    const auto net_posts = net->take();
    const auto osc = osc_messages(net_posts);
    ASSERT_EQ(osc.size(), 1U);
    EXPECT_EQ(osc[0].address, "/quillmarsh/meta/5");
    EXPECT_EQ(only<ac::TrackChanged>(app->take()),
              (std::vector<ac::TrackChanged>{{"Fifth", "Artist", "Album", 5}}));
}

TEST_F(EventHandlers, TitleChangeEndsAnActiveLoop)
{
    time(10.0);
    ASSERT_TRUE(processor->on_deck_event(kSource, {"loop_enter", 1, {8.0}}));
    processor->on_metadata(kSource, metadata_packet(1, "New"));
    // Entering the loop and changing the title both post a loop message. They are dropped here so
    // that the empty check at the end speaks for the two time packets alone.
    clear();
    // A jump back by one loop length is no loop wrap once the loop has ended.
    time(14.0);
    time(10.0);
    EXPECT_TRUE(only<ac::LoopChanged>(app->take()).empty());
}

TEST_F(EventHandlers, EventsForNoViewerDeckAreDropped)
{
    qm::test::LogCapture log{spdlog::default_logger()};
    EXPECT_FALSE(processor->on_metadata(kStranger, metadata_packet(1, "X")));
    EXPECT_FALSE(processor->on_metadata(kSource, metadata_packet(3, "X"))); // deck 3 is (0, 3)
    EXPECT_FALSE(processor->on_time(kSource, time_packet(5, 1.0)));
    // A host that is no source: counted by the listener, never a line here, however many.
    for (int i = 0; i < 20; ++i) {
        // The loop makes a line per packet visible: a single one would break the exact comparison
        // of the log below.
        EXPECT_FALSE(processor->on_deck_event(kStranger, {"loop_exit", 1, {}}));
    }
    // Unlike the stranger, this sender is an assigned source; it is the deck that has no viewer,
    // and that case does write a log line.
    EXPECT_FALSE(processor->on_deck_event(kSource, {"loop_exit", 3, {}}));
    EXPECT_TRUE(net->posted().empty());
    EXPECT_TRUE(app->posted().empty());
    // Comparing the whole log also proves that the dropped metadata and time packets above wrote
    // nothing.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info Deck event loop_exit for source deck 3 ignored: no "
                                                    "viewer deck has that id + source"});
}

TEST_F(EventHandlers, TimeWritesTheDeckWordsAndFeedsTcnet)
{
    ASSERT_TRUE(processor->on_time(kSource, time_packet(2, 42.5, 3, 128.0, 85.0)));
    // State is indexed from 0, so source deck 2 lands at index 1, while the TCNet record below
    // carries the deck number 2.
    const DeckNumbers deck = state().deck_numbers(1);
    EXPECT_EQ(deck.position, 42.5);
    EXPECT_EQ(deck.beat, 3);
    EXPECT_EQ(deck.beat_position, 85.0);
    EXPECT_EQ(deck.bpm, 128.0);
    EXPECT_EQ(deck.length, 300.0);
    EXPECT_EQ(only<TcnetDeckStatus>(tcnet->take()),
              (std::vector<TcnetDeckStatus>{{2, 42.5, 300.0, 128.0, 1.0, 3, true}}));
    *tcnet_running = false;
    // With TCNet stopped the processor must not queue a record, even though the position has
    // changed.
    processor->on_time(kSource, time_packet(2, 43.0));
    EXPECT_TRUE(tcnet->take().empty());
}

// The crossfader comes before upfaders E and F, so that four-deck cases can leave those two at 0.
// The OSC message uses the same order, with the crossfader as its fifth value.
BrvControlPacket control(double a, double b, double c, double d, double xf, double e = 0.0, double f = 0.0)
{
    BrvControlPacket p;
    p.upfader_a = a;
    p.upfader_b = b;
    p.upfader_c = c;
    p.upfader_d = d;
    p.upfader_e = e;
    p.upfader_f = f;
    p.crossfader = xf;
    return p;
}

TEST_F(EventHandlers, ControlOnlyFromTheMixer)
{
    // This sender feeds viewer decks but is not the mixer, so being a known source is not enough
    // for control packets.
    EXPECT_FALSE(processor->on_control(kSource, control(1, 1, 1, 1, 0.5)));
    edit_routing([](DeckRouting& r) { r.mixer_source = 0; });
    EXPECT_FALSE(processor->on_control(kMixer, control(1, 1, 1, 1, 0.5)));
    // The mixer id is 0 at this point, meaning none is assigned. A sender id of 0 would equal it
    // in a plain comparison, so this holds the rule that 0 never counts as the mixer.
    EXPECT_FALSE(processor->on_control(0, control(1, 1, 1, 1, 0.5)));
    EXPECT_TRUE(net->posted().empty());
    EXPECT_TRUE(app->posted().empty());
    EXPECT_TRUE(tcnet->records().empty());
}

TEST_F(EventHandlers, ControlOscFloatsInOrderAndLevelsOnChange)
{
    ASSERT_TRUE(processor->on_control(kMixer, control(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7)));
    auto net_posts = net->take();
    const auto osc = osc_messages(net_posts);
    ASSERT_EQ(osc.size(), 1U);
    EXPECT_EQ(osc[0].address, "/quillmarsh/control");
    EXPECT_EQ(osc[0].arguments, (std::vector<OscArgument>{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F}));
    // Viewer decks 1 and 2 take upfaders A and B; decks 3 and 4 keep their own numbers (C, D).
    EXPECT_EQ(only<nc::FaderLevels>(net_posts), (std::vector<nc::FaderLevels>{{{26, 51, 77, 102}}}));
    // TCNet receives the four upfaders and the crossfader as unrounded values; E and F are not
    // part of the record.
    EXPECT_EQ(only<TcnetLevels>(tcnet->take()), (std::vector<TcnetLevels>{{0.1, 0.2, 0.3, 0.4, 0.5}}));

    // Same bytes: not sent again; the OSC message repeats.
    processor->on_control(kMixer, control(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7));
    net_posts = net->take();
    EXPECT_EQ(osc_messages(net_posts).size(), 1U);
    EXPECT_TRUE(only<nc::FaderLevels>(net_posts).empty());

    // Clamped and rounded half away from zero: 0.5 × 255 = 127.5 gives 128.
    processor->on_control(kMixer, control(2.0, -1.0, 0.5, std::nan(""), 0.5));
    // 2.0 is clamped to 255 and -1.0 to 0, and NaN becomes 0, so an unusable fader value reads as
    // a closed fader.
    EXPECT_EQ(only<nc::FaderLevels>(net->take()), (std::vector<nc::FaderLevels>{{{255, 0, 128, 0}}}));
}

TEST_F(EventHandlers, ControlFaderAndCrossfaderReports)
{
    processor->on_control(kMixer, control(0.5, 0.0, 0.0, 0.0, 0.25));
    auto posts = app->take();
    EXPECT_EQ(only<ac::CrossfaderLevel>(posts), (std::vector<ac::CrossfaderLevel>{{0.25F}}));
    // B, C and D are at 0, the level the processor starts from, so they count as unchanged and
    // only deck 1 is reported.
    EXPECT_EQ(only<ac::FaderLevel>(posts), (std::vector<ac::FaderLevel>{{0.5F, 1}}));

    // Nothing changed: nothing reported.
    processor->on_control(kMixer, control(0.5, 0.0, 0.0, 0.0, 0.25));
    EXPECT_TRUE(app->take().empty());

    // A NaN crossfader is reported on every packet.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal even to itself, so a check against the last value sees a change each
    // time. The fader stays at 0.5 and the count below covers the crossfader alone.
    processor->on_control(kMixer, control(0.5, 0.0, 0.0, 0.0, nan));
    processor->on_control(kMixer, control(0.5, 0.0, 0.0, 0.0, nan));
    EXPECT_EQ(only<ac::CrossfaderLevel>(app->take()).size(), 2U);

    // Upfader C with no viewer deck fed by source deck 3: unreported, and reported later once a
    // deck takes source deck 3.
    edit_routing([](DeckRouting& r) { r.decks[2].source_deck = 5; });
    processor->on_control(kMixer, control(0.5, 0.0, 0.9, 0.0, 0.25));
    EXPECT_TRUE(only<ac::FaderLevel>(app->take()).empty());
    edit_routing([](DeckRouting& r) { r.decks[3].source_deck = 3; });
    processor->on_control(kMixer, control(0.5, 0.0, 0.9, 0.0, 0.25));
    // The level is 0.9 in both packets, yet it is reported now. A level that had no deck to go to
    // must therefore not be remembered as reported, or the newly routed deck would miss it until
    // the fader moved again.
    EXPECT_EQ(only<ac::FaderLevel>(app->take()), (std::vector<ac::FaderLevel>{{0.9F, 4}}));
}

TEST_F(EventHandlers, WaveformRequestOnlyFromKnownSources)
{
    // Metadata is stored for source deck 2 alone, which is why the same source asking for deck 1
    // gets nothing. The path differs from the title to show which of the two the cache key is
    // built from.
    processor->on_metadata(kSource, BrvMetadataPacket{2, "Title", "A", "B", "/other/path.mp3"});
    clear();
    struct Case
    {
        const char* name;
        std::uint32_t source;
        std::uint8_t deck;
        bool served;
    };
    // Two conditions must hold: the sender is an assigned source or the mixer, and the deck has
    // metadata. The mixer sent no metadata itself, but it is served the title that the other
    // source supplied for deck 2.
    const std::vector<Case> cases = {
        {"a stranger is refused", kStranger, 2, false},
        {"source id 0 is refused", 0, 2, false},
        {"an assigned source is served", kSource, 2, true},
        {"the mixer source is served", kMixer, 2, true},
        {"a deck without metadata sends nothing", kSource, 1, false},
        {"a deck no viewer deck takes sends nothing", kSource, 6, false},
    };
    for (const auto& c : cases) {
        processor->on_waveform_request(c.source, c.deck);
        const auto sends = only<nc::SendCachedWaveform>(net->take());
        if (c.served) {
            ASSERT_EQ(sends.size(), 1U) << c.name;
            // The command names the requester, not the source that sent the metadata, and its key
            // is the MD5 of the title rather than of the file path.
            EXPECT_EQ(sends[0], (nc::SendCachedWaveform{3650, source_id_to_text(c.source),
                                                        qm::compute_md5_hex("Title")}))
                << c.name;
        } else {
            EXPECT_TRUE(sends.empty()) << c.name;
        }
    }
}

TEST_F(EventHandlers, DeckEventLoops)
{
    // Sets the position of 20 s and the tempo of 120 bpm that each loop message below repeats.
    // Without it they would carry zeros, as after a title change on a deck with no time yet.
    processor->on_time(kSource, time_packet(1, 20.0, 1, 120.0));
    app->take();
    struct Case
    {
        const char* name;
        BrvDeckEventPacket packet;
        bool handled;
        std::optional<ac::LoopChanged> posted;
    };
    // The number of values selects the meaning: one is a length in beats, two or more are in and
    // out points with the rest ignored, and none gives neither. Equal in and out points are passed
    // on unchanged. The exit drops its value, so 5.0 does not appear in the message.
    const std::vector<Case> cases = {
        {"beats at 120 bpm",
         {"loop_enter", 1, {8.0}},
         true,
         ac::LoopChanged{8.0, std::nullopt, 20.0, 120.0, 1}},
        {"bounds",
         {"loop_enter", 1, {10.0, 12.0, 99.0}},
         true,
         ac::LoopChanged{std::nullopt, std::make_pair(10.0, 12.0), 20.0, 120.0, 1}},
        {"empty bounds",
         {"loop_enter", 1, {10.0, 10.0}},
         true,
         ac::LoopChanged{std::nullopt, std::make_pair(10.0, 10.0), 20.0, 120.0, 1}},
        {"no values",
         {"loop_enter", 1, {}},
         true,
         ac::LoopChanged{std::nullopt, std::nullopt, 20.0, 120.0, 1}},
        {"exit", {"loop_exit", 1, {5.0}}, true, ac::LoopChanged{std::nullopt, std::nullopt, 20.0, 120.0, 1}},
        {"other names are dropped", {"hot_cue", 1, {}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(processor->on_deck_event(kSource, c.packet), c.handled) << c.name;
        const auto loops = only<ac::LoopChanged>(app->take());
        if (c.posted) {
            EXPECT_EQ(loops, std::vector<ac::LoopChanged>{*c.posted}) << c.name;
        } else {
            EXPECT_TRUE(loops.empty()) << c.name;
        }
    }
}

TEST_F(EventHandlers, LoopWrapIsReported)
{
    // A 4 s loop (8 beats at 120 bpm) from 20 s, playing forward in 0.5 s steps.
    processor->on_time(kSource, time_packet(1, 20.0, 1, 120.0));
    processor->on_deck_event(kSource, {"loop_enter", 1, {8.0}});
    // Small forward steps bring the deck close to the loop's end, so that the next packet can jump
    // back by a little less than the loop length.
    for (double p : {20.5, 21.0, 21.5, 22.0, 22.5, 23.0, 23.5}) {
        processor->on_time(kSource, time_packet(1, p, 1, 120.0));
    }
    // Drops the message posted on entering the loop; the one read next belongs to the wrap.
    app->take();
    processor->on_time(kSource, time_packet(1, 20.1, 1, 120.0)); // back by 3.4 s: a wrap
    const auto loops = only<ac::LoopChanged>(app->take());
    ASSERT_EQ(loops.size(), 1U);
    // The reported loop keeps its 4 s length (23.85 - 19.85) but is placed around the new
    // position, starting 0.25 s before 20.1, instead of repeating the 20 s at which it was
    // entered.
    EXPECT_EQ(loops[0].in_out, std::make_pair(19.85, 23.85));
    EXPECT_EQ(loops[0].position, 20.1);
    // A jump back of 10 s is a seek, not a wrap.
    processor->on_time(kSource, time_packet(1, 24.0, 1, 120.0));
    processor->on_time(kSource, time_packet(1, 14.0, 1, 120.0));
    // The take covers both packets above, so the forward jump from 20.1 to 24.0 must not be
    // reported either.
    EXPECT_TRUE(only<ac::LoopChanged>(app->take()).empty());
}

// The chat datagrams the processor handed its listeners.
struct ChatDatagrams final : FeedEventListener
{
    void on_chat_datagram(const ChatDatagram& event) override { seen.push_back(event.datagram); }
    std::vector<std::vector<std::uint8_t>> seen;
};

TEST_F(EventHandlers, ArrivalsAndSourcesGoToTheControllerAndChatToTheListeners)
{
    const auto chats = std::make_shared<ChatDatagrams>();
    context.listeners.push_back(chats);
    EXPECT_TRUE(feed(brv_event::WaveformReady{kSource, "k1"}));
    EXPECT_TRUE(feed(brv_event::BeatgridReady{kSource, "k2"}));
    EXPECT_TRUE(feed(brv_event::CuesReady{kSource, "k3"}));
    EXPECT_TRUE(feed(brv_event::Chat{0, {1, 2, 3}}));
    EXPECT_TRUE(feed(brv_event::SourceSeen{kSource, "10.0.0.1"}));
    EXPECT_TRUE(feed(brv_event::SourceSeen{kMixer, "10.0.0.9"}));
    const auto posts = app->take();
    EXPECT_EQ(only<ac::WaveformArrived>(posts), (std::vector<ac::WaveformArrived>{{"k1"}}));
    EXPECT_EQ(only<ac::BeatgridArrived>(posts), (std::vector<ac::BeatgridArrived>{{"k2"}}));
    EXPECT_EQ(only<ac::CuesArrived>(posts), (std::vector<ac::CuesArrived>{{"k3"}}));
    EXPECT_EQ(chats->seen, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
    // One wake for both senders: the second list replaced the first in the slot while the wake waited.
    EXPECT_EQ(only<ac::SourceListChanged>(posts).size(), 1U);
    // The addresses are read from the shared state rather than from the message. That is why a
    // single wake is enough: whoever handles it finds the latest list with both senders, in the
    // order they were seen.
    EXPECT_EQ(state().source_list.addresses(), (std::vector<std::string>{"10.0.0.1", "10.0.0.9"}));
}

TEST_F(EventHandlers, DeckTimecodeForTheDeckGrid)
{
    LiveConfiguration configuration = state().configuration();
    configuration.webviewer_mode = 1;
    state().publish_configuration(configuration);
    *web_running = true;
    *sklane_running = true;
    // The offset shifts the timecode but not the position: 1.5 s plus 60 s is 61.5 s, shown as 0 h
    // 1 min 1 s and frame 15 at 30 fps. At 1.51 s the frame works out to 15.3 and is still 15.
    processor->on_command(brv_event::live_command::SetDeckOffset{1, 60.0});
    processor->on_metadata(kSource, metadata_packet(1, "Grid"));
    // Drops what the metadata posted, so the list taken later comes from the two time packets.
    net->take();
    processor->on_time(kSource, time_packet(1, 1.5));
    processor->on_time(kSource, time_packet(1, 1.51)); // same frame at 30 fps: nothing
    const auto posts = net->take();
    // Each fed server that runs gets it.
    for (const auto service : {web::kService, sharing::kService}) {
        std::vector<nc::DeckTimecode> sent;
        for (const auto& post : posts)
            take_alternative<nc::DeckTimecode, web::FeedCommand>(post, sent, service);
        ASSERT_EQ(sent.size(), 1U) << service;
        // The last numbers leave the offset out: 1.5 s is the plain position, and 298.5 s is what
        // remains of the 300 s track.
        EXPECT_EQ(sent[0], (nc::DeckTimecode{1, 0, 1, 1, 15, 30.0F, 1.5, 298.5, "Grid"})) << service;
    }
    // Neither the web server nor the sharing client runs: counted, not sent.
    *web_running = false;
    *sklane_running = false;
    // 2.0 s falls on a different frame from the one sent last, so the missing timecode is due to
    // the stopped services and not to the repeated-frame check.
    processor->on_time(kSource, time_packet(1, 2.0));
    const auto none = net->take();
    for (const auto& post : none) {
        // Looks for a deck timecode in each remaining post without naming a service, so one
        // addressed to either of the two would be found.
        const auto* sent = service_command_alternative<web::FeedCommand, nc::DeckTimecode>(post);
        EXPECT_EQ(sent, nullptr);
    }
}

} // namespace
} // namespace qm::feed
