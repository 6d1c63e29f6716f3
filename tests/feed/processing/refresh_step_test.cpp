// The live refresh step: live words, title resend, beat fan-out, cues and the frame-step rule.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "processing_fixture.hpp"

namespace qm::feed {
namespace {

using namespace qm::feed::testing;
using namespace std::chrono_literals;
namespace ac = qm::app_command;

// Makes viewer deck 1 live, so the first packet for that deck already drives the live outputs.
// `time()` handles a packet and then refreshes; after a bare command or metadata the tests call
// the refresh themselves.
class RefreshStep : public ::testing::Test, public ProcessingFixture
{
  protected:
    RefreshStep() { processor->on_command(brv_event::live_command::SelectLiveDeck{1}); }

    // One word of the configuration changed, published whole as the live configuration service does.
    template <class T, class V> void configure(T LiveConfiguration::*field, V value)
    {
        LiveConfiguration configuration = state().configuration();
        configuration.*field = static_cast<T>(value);
        state().publish_configuration(configuration);
    }
};

TEST_F(RefreshStep, LiveWordsAndTimecodeB)
{
    processor->on_command(brv_event::live_command::SetDeckOffset{1, 100.0}); // the live deck's
    configure(&LiveConfiguration::global_offset, 2.0);
    processor->on_command(brv_event::live_command::SetDeckOffset{2, 50.0});
    processor->on_command(brv_event::live_command::SelectTimecodeB{2});
    time(10.0, 3, 126.0, 21.0);
    // 10 s of packet position plus the deck's offset of 100 and the global 2. The beat position
    // takes no offset.
    EXPECT_EQ(state().live().live_seconds, 112.0);
    EXPECT_EQ(state().live().live_bpm, 126.0);
    EXPECT_EQ(state().live().live_beat, 3U);
    EXPECT_EQ(state().live().live_beat_position, 21.0);
    EXPECT_FALSE(state().live().timecode_b_valid); // deck 2 has no time packet yet
    time(5.0, 1, 126.0, 0.0, /*deck=*/2);
    EXPECT_TRUE(state().live().timecode_b_valid);
    EXPECT_EQ(state().live().timecode_b_seconds, 57.0);
    EXPECT_EQ(state().live().live_seconds, 112.0);                      // the live deck did not move
    processor->on_command(brv_event::live_command::SelectTimecodeB{5}); // beyond the four decks in use
    processor->refresh_live_outputs();
    EXPECT_FALSE(state().live().timecode_b_valid);
    EXPECT_TRUE(context.refresh_flags[0]->load());
    EXPECT_TRUE(context.refresh_flags[1]->load());
}

// A beat counts as sent out only once the tempo is above zero. Rows 4 and 5 bring beat 3 at 0 BPM:
// Link, MA3, OSC and scripts stay quiet and the beat stays pending, so MIDI repeats it. Row 6 has
// the same beat at 60 BPM and now reaches everyone. MIDI tempo goes out with every refresh while
// the tempo is above zero.
TEST_F(RefreshStep, BeatFanOutOncePerBeatChange)
{
    struct Row
    {
        std::uint8_t beat;
        double bpm;
        double position2;
        bool fan_out;
        bool midi_beat;
        bool midi_tempo;
    };
    const std::vector<Row> rows = {
        {1, 120.0, 16.0, true, true, true},  {1, 120.0, 16.1, false, false, true},
        {2, 120.0, 16.75, true, true, true}, {2, 120.0, 16.9, false, false, true},
        {3, 0.0, 17.0, false, true, false}, // stopped: no fan-out, the MIDI beat repeats
        {3, 0.0, 17.0, false, true, false},  {3, 60.0, 17.0, true, true, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        clock->advance(40ms);
        time(10.0 + 0.01 * static_cast<double>(i), r.beat, r.bpm, r.position2);
        const auto posts = net->take();
        const auto link = only<nc::LinkTempo>(posts);
        EXPECT_EQ(link.size(), r.fan_out ? 1U : 0U) << "row " << i;
        EXPECT_EQ(only<nc::Ma3Bpm>(posts).size(), r.fan_out ? 1U : 0U) << "row " << i;
        std::size_t beat_osc = 0;
        for (const auto& osc : only<nc::SendOsc>(posts)) {
            const auto& m = std::get<OscMessage>(osc.packet.content);
            if (m.address != "/quillmarsh/beat")
                continue;
            ++beat_osc;
            EXPECT_EQ(m.arguments,
                      (std::vector<OscArgument>{static_cast<float>(r.beat), static_cast<float>(r.bpm)}));
        }
        EXPECT_EQ(beat_osc, r.fan_out ? 1U : 0U) << "row " << i;
        const auto script = only<ScriptBeat>(scripts->take());
        EXPECT_EQ(script.size(), r.fan_out ? 1U : 0U) << "row " << i;
        if (r.fan_out) {
            EXPECT_EQ(link[0], (nc::LinkTempo{r.position2, r.bpm, clock->now()})) << "row " << i;
            EXPECT_EQ(script[0], (ScriptBeat{r.bpm, r.beat, 1}));
        }
        const auto midi_records = midi->take();
        EXPECT_EQ(only<MidiBeat>(midi_records).size(), r.midi_beat ? 1U : 0U) << "row " << i;
        EXPECT_EQ(only<MidiTempo>(midi_records).size(), r.midi_tempo ? 1U : 0U) << "row " << i;
    }
}

TEST_F(RefreshStep, BeatPhaseCells)
{
    EXPECT_EQ(metronome_phase->load(), 0); // no beat for the mixer before the first one
    time(10.0, 1, 120.0, 16.0);
    // 60 s / 120 BPM is 0.5 s a beat, held in microseconds.
    EXPECT_EQ(audio_cells->beat_period_us.load(), 500000U);
    EXPECT_FALSE(audio_cells->phase_flag.load());
    EXPECT_EQ(metronome_phase->load(), 1);
    time(10.1, 2, 120.0, 16.75);
    EXPECT_TRUE(audio_cells->phase_flag.load());
    EXPECT_EQ(metronome_phase->load(), 2);
}

TEST_F(RefreshStep, BeatAbove255GoesToScriptsAsZero)
{
    // No live deck: the words keep what the processor started from (published before it exists).
    LiveSnapshot start = state().live();
    start.live_deck = 0;
    start.live_beat = 300;
    start.live_beat_position = 300.5;
    start.live_bpm = 120.0;
    state().publish_live(start);
    // A processor takes its starting words when it is built, so the one from the fixture would not
    // know the snapshot published above.
    processor = std::make_unique<BrvProcessor>(context);
    processor->refresh_live_outputs();
    // Scripts get 0 for a beat above 255, and not the 44 that cutting 300 to eight bits would
    // leave. The Link position is a double and keeps 300.5.
    EXPECT_EQ(only<ScriptBeat>(scripts->take()), (std::vector<ScriptBeat>{{120.0, 0, 0}}));
    const auto link = only<nc::LinkTempo>(net->take());
    ASSERT_EQ(link.size(), 1U);
    EXPECT_EQ(link[0], (nc::LinkTempo{300.5, 120.0, clock->now()})); // as it stood when the processor began
}

TEST_F(RefreshStep, LinkTempoIsThePositionTheLiveDecksPacketCarriedWhenItCameIn)
{
    time(10.0, 1, 120.0, 16.25);
    const auto first = clock->now();
    EXPECT_EQ(only<nc::LinkTempo>(net->take()), (std::vector<nc::LinkTempo>{{16.25, 120.0, first}}));

    // Deck 2's packet comes 40 ms later; it is chosen live 100 ms after that, with no newer packet.
    clock->advance(40ms);
    time(20.0, 3, 126.0, 40.5, 2);
    const auto second = clock->now();
    EXPECT_TRUE(only<nc::LinkTempo>(net->take()).empty());
    clock->advance(100ms);
    processor->on_command(brv_event::live_command::SelectLiveDeck{2});
    processor->refresh_live_outputs();
    // Position and time go out as the pair the packet gave. Stamping 40.5 with the present time
    // would put the beat 100 ms late, about 0.21 beats at 126 BPM. The send itself is due to the
    // beat, which goes from deck 1's 1 to deck 2's 3.
    EXPECT_EQ(only<nc::LinkTempo>(net->take()), (std::vector<nc::LinkTempo>{{40.5, 126.0, second}}));
}

TEST_F(RefreshStep, MidiSkippedWhileItsMutexIsBusy)
{
    {
        // Returns only when the other thread owns the mutex. The refresh must pass over MIDI and
        // not wait, since the mutex is released at the closing brace, after `time()` has returned;
        // waiting would hang the test.
        HeldElsewhere busy(midi_handle->mutex);
        time(10.0, 1, 120.0);
        EXPECT_TRUE(midi->take().empty());
    }
    time(10.1, 1, 120.0);
    // One tempo and not two: what was skipped is not kept for later.
    EXPECT_EQ(only<MidiTempo>(midi->take()), (std::vector<MidiTempo>{{120.0}}));
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(RefreshStep, LiveTextsCutTo128CharactersAndResentEvery2Seconds)
{
    // The limit counts characters, not bytes: 128 of these take 256 bytes, and 128 emoji take 512.
    // Cutting at 128 bytes would leave only 64 and 32 of them.
    const std::string title = repeat("\xC3\xA9", 200);          // é, two bytes each
    const std::string artist = repeat("\xF0\x9F\x98\x80", 130); // an emoji, four bytes each
    processor->on_metadata(kSource, metadata_packet(1, title, artist));
    net->take();
    struct Row
    {
        std::chrono::milliseconds advance;
        bool sent;
    };
    // First refresh sends; then nothing until 2 whole seconds have passed since the last send.
    const std::vector<Row> rows = {{0ms, true}, {1999ms, false}, {1ms, true}, {500ms, false}, {1500ms, true}};
    // The sends fall at 0, 2000 and 4000 ms: 1999 ms is one too early, and the 500 ms row does not
    // restart the count, which runs from the last send.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        clock->advance(rows[i].advance);
        processor->refresh_live_outputs();
        const auto texts = only<nc::LiveTrackTexts>(net->take());
        ASSERT_EQ(texts.size(), rows[i].sent ? 1U : 0U) << "row " << i;
        if (rows[i].sent) {
            EXPECT_EQ(texts[0].first, repeat("\xC3\xA9", 128));
            EXPECT_EQ(texts[0].second, repeat("\xF0\x9F\x98\x80", 128));
        }
    }
    // A change goes out at once.
    processor->on_metadata(kSource, metadata_packet(1, "Short", "Name"));
    processor->refresh_live_outputs();
    EXPECT_EQ(only<nc::LiveTrackTexts>(net->take()), (std::vector<nc::LiveTrackTexts>{{"Short", "Name"}}));
    // Another live deck without metadata: two empty texts.
    processor->on_command(brv_event::live_command::SelectLiveDeck{2});
    processor->refresh_live_outputs();
    EXPECT_EQ(only<nc::LiveTrackTexts>(net->take()), (std::vector<nc::LiveTrackTexts>{{"", ""}}));
}

// Cues hang on the track title, so the list is stored under the same "Song" that deck 1's metadata
// carries. A cue holds its position both in seconds and in beats, and the last flag picks a
// countdown in beats. No refresh has run yet, so the first `time()` in a test only sets the
// position to compare with.
class CueStep : public RefreshStep
{
  protected:
    CueStep()
    {
        context.cue_list = cues;
        cues->set_cues("Song", {{"intro", 10.0, 20.0, 1, false},
                                {"verse", 10.5, 21.0, 2, false},
                                {"drop", 30.0, 16.0, 3, true}});
        processor->on_metadata(kSource, metadata_packet(1, "Song"));
        clear();
    }
    std::vector<std::uint32_t> fired_ids()
    {
        std::vector<std::uint32_t> ids;
        for (const auto& c : only<ScriptCue>(scripts->take()))
            ids.push_back(c.cue_id);
        return ids;
    }
    std::shared_ptr<project::SharedCueList> cues = std::make_shared<project::SharedCueList>();
};

// A cue fires when last position <= cue < current position, the last one coming from the previous
// refresh. The intro therefore waits at 10.0 and fires on the step from 10.0 to 10.04. Steps back
// and long jumps fire nothing: 9.0 to 10.4 is 1.4 s, while the next test still fires over 0.7 s.
// The position moves on regardless, so 10.4 to 10.51 finds the verse at 10.5.
TEST_F(CueStep, WindowEdgesThroughTheRefresh)
{
    struct Row
    {
        double position;
        std::vector<std::uint32_t> fired;
        std::optional<std::string> fired_label;
    };
    const std::vector<Row> rows = {
        {9.8, {}, std::nullopt},  // first refresh of the title: nothing to compare with
        {10.0, {}, std::nullopt}, // a cue at the current position waits
        {10.04, {1}, "intro"},    // and fires when it is the last position
        {10.6, {2}, "verse"},     // the last position moved with the refresh
        {9.0, {}, std::nullopt},  // seek back
        {10.4, {}, std::nullopt}, // a jump of 1.4 s passes the intro silently
        {10.51, {2}, "verse"},    // then the verse fires from the new position
        {12.0, {}, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        time(rows[i].position);
        EXPECT_EQ(fired_ids(), rows[i].fired) << "row " << i;
        const auto fired = only<ac::CueFired>(app->take());
        if (rows[i].fired_label) {
            EXPECT_EQ(fired, (std::vector<ac::CueFired>{{*rows[i].fired_label}})) << "row " << i;
        } else {
            EXPECT_TRUE(fired.empty()) << "row " << i;
        }
    }
}

TEST_F(CueStep, LastFiringCueNamesTheFiredLabel)
{
    time(9.9);
    time(10.6);
    // Both cues lie between 9.9 and 10.6. Scripts hear of each in order, the controller only of
    // the last.
    EXPECT_EQ(fired_ids(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(only<ac::CueFired>(app->take()), (std::vector<ac::CueFired>{{"verse"}}));
}

TEST_F(CueStep, BeatSyncedCountdown)
{
    time(20.0, 1, 120.0, 14.5);
    const auto next = only<ac::NextCue>(app->take());
    ASSERT_EQ(next.size(), 1U);
    // Beat countdowns run in quarter beats, rounded down: (16 - 14.5) x 4 is 6, and at 14.8 the
    // 4.8 becomes 4. The feed text carries one more than the count, here 7, and a 1 to mark beats.
    EXPECT_EQ(next[0], (ac::NextCue{"drop", 6, true}));
    EXPECT_EQ(only<nc::FeedText>(net->take()), (std::vector<nc::FeedText>{{"drop", 7, 1}}));
    time(20.2, 1, 120.0, 14.8);
    EXPECT_EQ(only<ac::NextCue>(app->take()), (std::vector<ac::NextCue>{{"drop", 4, true}}));
}

TEST_F(CueStep, SecondsCountdownSkipsCuesBehind)
{
    time(10.2);
    // At 10.2 the intro at 10.0 is past. The verse is 0.3 s ahead, which is 0 whole seconds and
    // shows as 1 in the feed text.
    EXPECT_EQ(only<ac::NextCue>(app->take()), (std::vector<ac::NextCue>{{"verse", 0, false}}));
    EXPECT_EQ(only<nc::FeedText>(net->take()), (std::vector<nc::FeedText>{{"verse", 1, 0}}));
}

TEST_F(CueStep, LockedCueListSkipsTheStep)
{
    time(9.9);
    clear();
    {
        HeldElsewhere writer(cues->lock());
        time(10.2);
    }
    EXPECT_TRUE(fired_ids().empty());
    EXPECT_TRUE(only<ac::NextCue>(app->take()).empty());
    // The skipped refresh left the memory at 9.9, so the next one sees the crossing.
    time(10.3);
    // Had the skipped step stored 10.2, the intro at 10.0 would lie behind it and be lost.
    EXPECT_EQ(fired_ids(), (std::vector<std::uint32_t>{1}));
}

TEST_F(CueStep, NoTitleForgetsTheLastTitle)
{
    time(9.9);
    processor->on_metadata(kSource, metadata_packet(1, ""));
    time(10.0);
    processor->on_metadata(kSource, metadata_packet(1, "Song"));
    // First refresh after the title returns only sets the memory.
    time(10.1);
    // A remembered 9.9 or 10.0 would let the intro fire here.
    EXPECT_TRUE(fired_ids().empty());
}

// What one packet should send, in order, a missed frame before the current one. Aiming at the
// middle keeps rounding away from the frame's edges: frame 251 at 25 fps is 251.5 / 25 = 10.06 s.
struct TimecodeRow
{
    std::int64_t frame_count; // the live time is the middle of this frame
    std::vector<TimecodeFields> live;
    std::vector<TimecodeFields> outputs; // MIDI and Art-Net timecode, while on air
    bool leader;
};

class FrameStep : public RefreshStep
{
  protected:
    void run(double rate, bool on_air, const std::vector<TimecodeRow>& rows)
    {
        configure(&LiveConfiguration::frame_rate, rate);
        processor->on_command(brv_event::live_command::SetLiveFlag{on_air});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TimecodeRow& r = rows[i];
            time((static_cast<double>(r.frame_count) + 0.5) / rate, 1, 0.0);
            const auto posts = net->take();
            std::vector<TimecodeFields> live;
            for (const auto& t : only<nc::LiveTimecode>(posts)) {
                live.push_back({t.hours, t.minutes, t.seconds, t.frames});
                EXPECT_EQ(t.fps, rate);
            }
            std::vector<TimecodeFields> artnet;
            for (const auto& t : only<nc::SendArtTimecode>(posts)) {
                artnet.push_back({t.hours, t.minutes, t.seconds, t.frames});
            }
            std::vector<TimecodeFields> midi_tc;
            for (const auto& t : only<MidiTimecode>(midi->take())) {
                midi_tc.push_back({t.hours, t.minutes, t.seconds, t.frames});
                // MIDI gets the rate as a whole number, 29 for 29.97, while the live timecode
                // above carries it exact.
                EXPECT_EQ(t.rate, static_cast<std::uint8_t>(rate));
            }
            // Off air only MIDI and Art-Net timecode stop; viewers and leader packets follow the
            // same rows.
            const auto expected_outputs = on_air ? r.outputs : std::vector<TimecodeFields>{};
            EXPECT_EQ(live, r.live) << "row " << i;
            EXPECT_EQ(artnet, expected_outputs) << "row " << i;
            EXPECT_EQ(midi_tc, expected_outputs) << "row " << i;
            EXPECT_EQ(only<nc::SendLeaderPacket>(posts).size(), r.leader ? 1U : 0U) << "row " << i;
            // The frame is stored after every packet, including those that send nothing, as the
            // next step is measured from it.
            EXPECT_EQ(context.last_frame->load(),
                      live_timecode_fields((static_cast<double>(r.frame_count) + 0.5) / rate, rate).frames);
        }
    }
};

// Two memories are at work. The step compares frame numbers within the second: 275 to 500 is nine
// seconds, but both read frame 0, so nothing goes out. Continuity compares total counts and holds
// back MIDI and Art-Net after a jump: 263 to 274 is eleven frames, so only viewers and leader get
// a send. At 501 the total is one above 500, so all outputs resume.
const std::vector<TimecodeRow>& rows_25()
{
    static const std::vector<TimecodeRow> rows = {
        {250, {{0, 0, 10, 0}}, {}, true},                                             // first: new live deck
        {251, {{0, 0, 10, 1}}, {{0, 0, 10, 1}}, true},                                // one frame
        {253, {{0, 0, 10, 2}, {0, 0, 10, 3}}, {{0, 0, 10, 2}, {0, 0, 10, 3}}, false}, // two
        {256, {{0, 0, 10, 6}}, {{0, 0, 10, 6}}, true},   // three: like four or more
        {256, {}, {}, false},                            // no move
        {263, {{0, 0, 10, 13}}, {{0, 0, 10, 13}}, true}, // seven: still continuous
        {274, {{0, 0, 10, 24}}, {}, true},               // eleven: a jump
        {275, {{0, 0, 11, 0}}, {{0, 0, 11, 0}}, true},   // across a second
        {500, {}, {}, false},                            // seek onto the same frame label
        {501, {{0, 0, 20, 1}}, {{0, 0, 20, 1}}, true},   // resumes with the next step
        {90000, {{1, 0, 0, 0}}, {}, true},               // an hour on: a jump
        {90002, {{1, 0, 0, 1}, {1, 0, 0, 2}}, {{1, 0, 0, 1}, {1, 0, 0, 2}}, false},
    };
    return rows;
}

TEST_F(FrameStep, OnAir25)
{
    run(25.0, true, rows_25());
}
TEST_F(FrameStep, OffAir25)
{
    run(25.0, false, rows_25());
}

TEST_F(FrameStep, OnAir2997AcrossASecond)
{
    // Labels count 30 frames to a second at 29.97, so total 30 reads 00:00:01:00. In the last row
    // frame 28 to 0 is a step of 0 - 28 + 30 = 2, and the missed frame is taken back across the
    // second to 00:00:01:29.
    run(29.97, true,
        {
            {28, {{0, 0, 0, 28}}, {}, true},
            {29, {{0, 0, 0, 29}}, {{0, 0, 0, 29}}, true},
            {30, {{0, 0, 1, 0}}, {{0, 0, 1, 0}}, true}, // the :00 frame is sent
            {32, {{0, 0, 1, 1}, {0, 0, 1, 2}}, {{0, 0, 1, 1}, {0, 0, 1, 2}}, false},
            {58, {{0, 0, 1, 28}}, {}, true},
            {60, {{0, 0, 1, 29}, {0, 0, 2, 0}}, {{0, 0, 1, 29}, {0, 0, 2, 0}}, false}, // borrows
        });
}

TEST_F(FrameStep, LeaderPacketsCarryTheProjectName)
{
    project_name->publish("Before start");
    processor = std::make_unique<BrvProcessor>(context);
    time(10.02, 1, 0.0);
    auto leader = only<nc::SendLeaderPacket>(net->take());
    ASSERT_EQ(leader.size(), 1U);
    EXPECT_EQ(leader[0], (nc::SendLeaderPacket{1, 10.02, "Before start"}));
    // At the start rate of 30, 10.02 s is frame 300 and 10.06 s frame 301, a single step, which
    // sends a leader packet.
    project_name->publish("Show");
    time(10.06, 1, 0.0);
    leader = only<nc::SendLeaderPacket>(net->take());
    ASSERT_EQ(leader.size(), 1U);
    EXPECT_EQ(leader[0].project, "Show");
    // The refresh has already taken the change, so none is left here.
    EXPECT_FALSE(project_name->take_change());
}

} // namespace
} // namespace qm::feed
