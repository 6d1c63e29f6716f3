// The display refresh: timecode texts, remaining time and fractions, change-only writes, time modes,
// hidden windows, Timecode B and the cue editor follow; the feed's listener that wakes the refresh.
#include "controller/display_refresh.hpp"

#include "controller/ui_feed_events.hpp"
#include "messages/testing/recording_sender.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "util/text.hpp"
#include "windows/cue_editor/cue_editor_handlers.hpp"
#include "windows/monitor/monitor_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::controller {
namespace {

using test::FakeWindows;
using test::RecordingWaveforms;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One conversion: a time in seconds, the frame rate to show it at, and the expected
// hours:minutes:seconds:frames text.
struct TimecodeCase
{
    double seconds;
    double rate;
    const char* text;
};

TEST(DisplayTimecodeText, FormatsFloorsRoundsAndNeverShowsTheLabelBase)
{
    // The hours stop at 255, so 300 hours shows as 255, and NaN shows as zero. Rate 29.97 counts
    // frames up to 29: 0.98 s is 29.37 frames and shows 29, while 59.999 s leaves 29.94, which
    // rounds to 30 and carries through the seconds into the minutes.
    const TimecodeCase cases[] = {
        {3725.5, 25.0, "01:02:05:13"}, // 12.5 frames round up
        {0.0, 30.0, "00:00:00:00"},
        {-0.5, 30.0, "00:00:00:15"}, // fields saturate to 0, the fraction stays
        {360000.0, 30.0, "100:00:00:00"},
        {3600.0 * 300, 25.0, "255:00:00:00"},
        {kNaN, 30.0, "00:00:00:00"},
        {0.98, 29.97, "00:00:00:29"},
        // A fraction that rounds to the base carries into the next second.
        {10.99, 30.0, "00:00:11:00"},
        {0.99, 24.0, "00:00:01:00"},
        {0.99, 25.0, "00:00:01:00"},
        {59.999, 29.97, "00:01:00:00"},
        {3599.99, 30.0, "01:00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_timecode_text(c.seconds, c.rate), c.text) << c.seconds << " at " << c.rate;
    }
}

TEST(DisplayTimecodeText, NoFrameLabelReachesTheBaseAtAnyRate)
{
    // Walks one second in steps of half a millisecond, from 7.0 to 7.9995, so every frame is
    // sampled many times, including the stretch just before the next second where rounding could
    // reach the base. 29.97 shares the base 30.
    for (double rate : {24.0, 25.0, 29.97, 30.0}) {
        const std::string base = rate == 24.0 ? "24" : rate == 25.0 ? "25" : "30";
        for (int step = 0; step < 2000; ++step) {
            const std::string text = display_timecode_text(step * 0.0005 + 7.0, rate);
            // The last two characters are the frame field, the one part of the text that must stay
            // below the base.
            EXPECT_NE(text.substr(text.size() - 2), base) << text << " at " << rate;
        }
    }
}

TEST(DeckTimeValues, RemainingTimeAndPlayedFraction)
{
    struct Case
    {
        double position, length, remaining;
        float fraction;
    };
    // Remaining time is length minus position, never below 0, and the fraction is kept between 0
    // and 1. So 120 of 100 gives 0 and 1.0, and -5 of 100 gives 105 and 0. A NaN or infinite
    // position, or a length that is NaN, zero or negative, gives 0 for both; an infinite position
    // does not count as fully played.
    const Case cases[] = {
        {10.0, 100.0, 90.0, 0.1F},  {120.0, 100.0, 0.0, 1.0F}, {kNaN, 100.0, 0.0, 0.0F},
        {10.0, kNaN, 0.0, 0.0F},    {10.0, 0.0, 0.0, 0.0F},    {kInf, 100.0, 0.0, 0.0F},
        {-5.0, 100.0, 105.0, 0.0F}, {10.0, -1.0, 0.0, 0.0F},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(remaining_seconds(c.position, c.length), c.remaining)
            << c.position << "/" << c.length;
        EXPECT_FLOAT_EQ(played_fraction(c.position, c.length), c.fraction) << c.position << "/" << c.length;
    }
}

// Counts the row writes of one model.
// The rows (decks 1-6 as 0-5) whose value announced a change, in order.
struct WriteCounter
{
    // The connections capture this and have no receiver object that would end them. The counter
    // must therefore outlive every change signal of the bridge, and a copy of it would count
    // nothing.
    WriteCounter(ui::AppBridge& bridge, void (ui::DeckValues::*changed)())
    {
        for (int row = 0; row < ui::kDeckRows; ++row) {
            QObject::connect(bridge.deck(row), changed, [this, row] { rows.push_back(row); });
        }
    }
    std::vector<int> rows;
};

// Tests publish numbers into the live state, call tick() by hand and then read the window bridges,
// so no timer or feed thread takes part.
class DisplayRefreshTest : public ::testing::Test
{
  protected:
    DisplayRefreshTest()
    {
        // The windows take the tick's values through the views, as their modules have them do.
        test::subscribe_window_views(windows);
        // The Monitor subscribes separately from the windows above; without this its bridge would
        // not follow the ticks.
        windows::subscribe_monitor(windows.views(), windows.monitor.bridge);
        // Each test builds its own DisplayRefresh from this context, so it can still change a
        // field first, as the test without a change count does.
        context.windows = &windows;
        context.live = live;
        context.display = display;
        context.queue = queue;
        context.main_waveforms = &waveforms;
        context.fader_levels = levels;
        // The cue editor follows its linked deck through the views, as its module has it do.
        editor->windows = &windows;
        // The editor context shares link with the fixture, so a test links a deck by setting
        // fields there.
        editor->editor = windows.cue_editor_ref();
        editor->link = link;
        windows::subscribe_cue_editor(windows.views(), editor,
                                      [this](bool linked, std::size_t deck, const std::string& title,
                                             const std::string& artist, const std::string& key) {
                                          retargets.push_back({linked ? "linked" : "unlinked",
                                                               std::to_string(deck), title, artist, key});
                                          // The subscription reads the same link object, so at the
                                          // next tick it finds the title it has already opened.
                                          link->title = title;
                                      });
    }

    // Publishes deck k's numbers as the processing thread would.
    void set_deck(std::size_t k, double position, double length, double bpm, std::uint8_t beat)
    {
        // Starts from the published numbers and replaces four of them, so whatever else the deck
        // holds is kept.
        feed::DeckNumbers numbers = live->deck_numbers(k);
        numbers.position = position;
        numbers.length = length;
        numbers.bpm = bpm;
        numbers.beat = beat;
        live->publish_deck_numbers(k, numbers);
    }
    void set_position(std::size_t k, double position)
    {
        // Leaves length, tempo and beat as they were, for tests in which just the playhead moves.
        feed::DeckNumbers numbers = live->deck_numbers(k);
        numbers.position = position;
        live->publish_deck_numbers(k, numbers);
    }

    // One word of the live picture or of the configuration changed, published whole as the
    // processing thread does.
    template <class T, class V> void set_live(T feed::LiveSnapshot::*field, V value)
    {
        feed::LiveSnapshot snapshot = live->live();
        // The cast lets a test pass a plain literal such as 2 or true for a field of a narrower
        // type.
        snapshot.*field = static_cast<T>(value);
        live->publish_live(snapshot);
    }
    template <class T, class V> void configure(T feed::LiveConfiguration::*field, V value)
    {
        // Works like set_live, but on the configuration, which is published separately from the
        // live picture.
        feed::LiveConfiguration configuration = live->configuration();
        configuration.*field = static_cast<T>(value);
        live->publish_configuration(configuration);
    }

    ui::AppBridge& main() { return windows.main_bridge(); }

    FakeWindows windows;
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<windows::DisplayChanges> display = std::make_shared<windows::DisplayChanges>();
    std::shared_ptr<CommandQueue<AppCommand>> queue = std::make_shared<CommandQueue<AppCommand>>();
    RecordingWaveforms waveforms;
    std::shared_ptr<CueEditorLinkState> link = std::make_shared<CueEditorLinkState>();
    std::shared_ptr<windows::CueEditorContext> editor = std::make_shared<windows::CueEditorContext>();
    std::shared_ptr<FaderLevels> levels = std::make_shared<FaderLevels>();
    std::vector<std::vector<std::string>> retargets;
    DisplayRefreshContext context;
};

TEST_F(DisplayRefreshTest, FirstTickWritesTextsLaterTicksOnlyWhatChanged)
{
    DisplayRefresh refresh(context);
    set_live(&feed::LiveSnapshot::live_seconds, 3725.5);
    configure(&feed::LiveConfiguration::frame_rate, 25.0);
    set_deck(1, 61.0, 200.0, 128.0, 3);

    refresh.tick();
    // 3725.5 s is 1 hour, 2 minutes and 5.5 s; half a second at 25 frames is 12.5, which rounds to
    // 13.
    EXPECT_EQ(main().timecode_text(), "01:02:05:13");
    EXPECT_EQ(main().deck_or_empty(1).time_text(), "00:01:01:00");
    EXPECT_DOUBLE_EQ(main().deck_or_empty(1).bpm(), 128.0);
    EXPECT_EQ(main().deck_or_empty(1).beat(), 3);
    // 61 s of 200 s is 0.305. The tolerance allows for the fraction being computed as a float.
    EXPECT_NEAR(main().deck_or_empty(1).progress(), 0.305, 1e-6);

    // The counters are attached after the first tick, so its initial writes are left out and any
    // row recorded from here on is a later change.
    WriteCounter times(main(), &ui::DeckValues::time_text_changed);
    WriteCounter bpms(main(), &ui::DeckValues::bpm_changed);
    WriteCounter beats(main(), &ui::DeckValues::beat_changed);
    WriteCounter progress(main(), &ui::DeckValues::progress_changed);
    int timecode_writes = 0;
    QObject::connect(&main(), &ui::AppBridge::timecode_text_changed, [&] { ++timecode_writes; });

    refresh.tick();
    EXPECT_TRUE(times.rows.empty());
    EXPECT_TRUE(bpms.rows.empty());
    EXPECT_TRUE(beats.rows.empty());
    EXPECT_TRUE(progress.rows.empty());
    EXPECT_EQ(timecode_writes, 0);

    // Tempo 0 and beat 0 are what row 4 already shows, so the new numbers may announce a time and
    // a progress but no tempo.
    set_deck(4, 1.0, 10.0, 0.0, 0);
    refresh.tick();
    EXPECT_EQ(times.rows, std::vector<int>{4});
    EXPECT_EQ(progress.rows, std::vector<int>{4});
    EXPECT_TRUE(bpms.rows.empty());
}

TEST_F(DisplayRefreshTest, ToggleRemainingTimeOnePerTickAndOnlyDecksOneToSix)
{
    DisplayRefresh refresh(context);
    set_deck(2, 30.0, 100.0, 0.0, 0);
    (void)queue->post(app_command::ToggleRemainingTime{0});
    (void)queue->post(app_command::ToggleRemainingTime{7});
    (void)queue->post(app_command::ReloadDeck{3});
    (void)queue->post(app_command::ToggleRemainingTime{3});
    // Each tick takes one command from the queue, even one it ignores. Decks 0 and 7 and the
    // reload use up the first three ticks without effect, so deck 3 switches on the fourth.
    for (int i = 0; i < 3; ++i) {
        refresh.tick();
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_FALSE(refresh.shows_remaining(k));
        }
    }
    refresh.tick();
    EXPECT_TRUE(refresh.shows_remaining(2));
    // 100 - 30 leaves 70 s, shown as one minute and ten seconds.
    EXPECT_EQ(main().deck_or_empty(2).time_text(), "00:01:10:00");

    (void)queue->post(app_command::ToggleRemainingTime{3});
    (void)queue->post(app_command::ToggleRemainingTime{1});
    // Two commands are waiting, so this tick switches deck 3 back to elapsed time and deck 1 has
    // to wait for the next one.
    refresh.tick();
    EXPECT_FALSE(refresh.shows_remaining(2));
    EXPECT_FALSE(refresh.shows_remaining(0));
    EXPECT_EQ(main().deck_or_empty(2).time_text(), "00:00:30:00");
    refresh.tick();
    EXPECT_TRUE(refresh.shows_remaining(0));
    EXPECT_FALSE(refresh.shows_remaining(2));

    // Past the end the remaining time is zero.
    set_deck(0, 130.0, 100.0, 0.0, 0);
    refresh.tick();
    EXPECT_EQ(main().deck_or_empty(0).time_text(), "00:00:00:00");
}

TEST_F(DisplayRefreshTest, HiddenDeckWindowGetsNothingAndCatchesUpWhenShown)
{
    DisplayRefresh refresh(context);
    set_deck(3, 12.0, 100.0, 120.0, 2);
    // The main window still follows this deck; the deck's own window alone is skipped while
    // hidden.
    windows.decks[3].visible = false;
    refresh.tick();
    ui::AppBridge& deck = windows.decks[3].bridge;
    EXPECT_EQ(deck.deck_or_empty(3).time_text(), "00:00:00:00");
    EXPECT_EQ(deck.deck_or_empty(3).beat(), 0);

    // Nothing new is published between the two ticks, so the values below can only come from the
    // refresh noticing that the window is now shown.
    windows.decks[3].visible = true;
    refresh.tick();
    EXPECT_EQ(deck.deck_or_empty(3).time_text(), "00:00:12:00");
    EXPECT_EQ(deck.deck_or_empty(3).beat(), 2);
    EXPECT_DOUBLE_EQ(deck.deck_or_empty(3).bpm(), 120.0);
    EXPECT_NEAR(deck.deck_or_empty(3).progress(), 0.12, 1e-6);
    // Only its own row.
    EXPECT_EQ(deck.deck_or_empty(2).time_text(), "00:00:00:00");
}

TEST_F(DisplayRefreshTest, MonitorFollowsEvenHiddenAndKeepsLastValuesWithoutMainWindow)
{
    DisplayRefresh refresh(context);
    windows.monitor.visible = false;
    set_deck(0, 5.0, 100.0, 0.0, 1);
    refresh.tick();
    EXPECT_EQ(windows.monitor.bridge.deck_or_empty(0).time_text(), "00:00:05:00");

    // The Monitor is fed from the same tick as the main window. With that window gone the new
    // position 9 is not passed on, and the text for 5 s stays.
    windows.has_main = false;
    set_deck(0, 9.0, 100.0, 0.0, 1);
    refresh.tick();
    EXPECT_EQ(windows.monitor.bridge.deck_or_empty(0).time_text(), "00:00:05:00");
}

TEST_F(DisplayRefreshTest, NewOverviewGoesToMainAndShownDeckWindows)
{
    DisplayRefresh refresh(context);
    // Decks 2 and 3 both have a new overview, but deck 3's window is hidden. The main window takes
    // both images, and the hidden window's row stays without one.
    waveforms.new_overview[1] = true;
    waveforms.new_overview[2] = true;
    windows.decks[2].visible = false;
    windows.decks[1].visible = true;
    refresh.tick();
    EXPECT_EQ(main().deck_or_empty(1).window_image().size(), QSize(1024, 64));
    EXPECT_FALSE(windows.decks[1].bridge.deck_or_empty(1).window_image().isNull());
    EXPECT_FALSE(main().deck_or_empty(2).window_image().isNull());
    EXPECT_TRUE(windows.decks[2].bridge.deck_or_empty(2).window_image().isNull());
    EXPECT_TRUE(main().deck_or_empty(0).window_image().isNull());
}

TEST_F(DisplayRefreshTest, OverlayAndTimecodeB)
{
    DisplayRefresh refresh(context);
    windows.overlay.visible = true;
    set_live(&feed::LiveSnapshot::live_seconds, 1.0);
    set_live(&feed::LiveSnapshot::live_flag, true);
    set_live(&feed::LiveSnapshot::timecode_b_deck, 2);
    // The deck count shown by Timecode B is held between 1 and 6: 0 here appears as 1, and the 9
    // set later appears as 6.
    configure(&feed::LiveConfiguration::deck_count, 0);
    set_live(&feed::LiveSnapshot::timecode_b_seconds, 2.0);
    refresh.tick();
    EXPECT_EQ(windows.overlay.bridge.timecode_text(), "00:00:01:00");
    EXPECT_TRUE(windows.overlay.bridge.on_air());
    // Timecode B has its own valid flag. Until that is set it shows dashes and is not live,
    // although live_flag is on and a time of 2.0 s has been published.
    EXPECT_EQ(windows.timecode_b.text, "--:--:--:--");
    EXPECT_EQ(windows.timecode_b.deck, 2);
    EXPECT_EQ(windows.timecode_b.deck_count, 1);
    EXPECT_FALSE(windows.timecode_b.live);

    set_live(&feed::LiveSnapshot::timecode_b_valid, true);
    configure(&feed::LiveConfiguration::deck_count, 9);
    refresh.tick();
    EXPECT_EQ(windows.timecode_b.text, "00:00:02:00");
    EXPECT_EQ(windows.timecode_b.deck_count, 6);
    EXPECT_TRUE(windows.timecode_b.live);
    // Remembers the number of writes so far; a tick with nothing changed must not add to it.
    const int writes = windows.timecode_b.writes;
    refresh.tick();
    EXPECT_EQ(windows.timecode_b.writes, writes);
}

TEST_F(DisplayRefreshTest, CueEditorFollowsLinkedDeckOnceWithoutTheFuzzyMark)
{
    DisplayRefresh refresh(context);
    // With the link on, the editor follows deck index 1, which is the deck the test moves.
    link->linked_copy = true;
    link->deck_copy = 1;
    set_position(1, 42.25);
    refresh.tick();
    EXPECT_TRUE(retargets.empty()); // empty title: no retarget, but the playhead follows
    EXPECT_FLOAT_EQ(windows.cue_editor.playhead, 42.25F);

    main().deck(1)->set_title("(fuz) Night Drive");
    main().deck(1)->set_artist("Someone");
    // Two ticks with the same title must retarget once, since a second retarget would reopen the
    // track already in the editor.
    refresh.tick();
    refresh.tick();
    ASSERT_EQ(retargets.size(), 1U);
    // The "(fuz) " mark is removed before the title is used, and the key is the MD5 of that
    // cleaned title, so the mark changes neither.
    EXPECT_EQ(retargets[0], (std::vector<std::string>{"linked", "1", "Night Drive", "Someone",
                                                      compute_md5_hex("Night Drive")}));
    const int writes = windows.cue_editor.playhead_writes;
    // The playhead would move by 0.0003 s, which is too little to be written again.
    set_position(1, 42.2503);
    refresh.tick();
    EXPECT_EQ(windows.cue_editor.playhead_writes, writes);
}

// However many levels a fader reports between two ticks, each window's meter moves once, to the last.
TEST_F(DisplayRefreshTest, FaderLevelsReachTheWindowsAtTheTickOnceAndOnlyWhenChanged)
{
    DisplayRefresh refresh(context);
    windows.monitor.visible = false;
    windows.decks[1].visible = true;
    windows.decks[2].visible = false;
    // This first tick gets the initial writes out of the way before the counters are attached.
    refresh.tick();
    WriteCounter main_writes(main(), &ui::DeckValues::level_changed);
    WriteCounter monitor_writes(windows.monitor.bridge, &ui::DeckValues::level_changed);
    WriteCounter deck_writes(windows.decks[1].bridge, &ui::DeckValues::level_changed);

    // Three levels arrive with no tick between them. They overwrite one another, so 0.7 is the one
    // the windows get.
    for (const double level : {0.2, 0.5, 0.7}) {
        levels->set(1, level);
    }
    levels->set(2, 0.4);
    EXPECT_TRUE(main_writes.rows.empty()); // nothing before the tick
    EXPECT_TRUE(refresh.tick());
    // One entry per deck proves that the two intermediate levels were not written. Rows count from
    // 0, the same as the indices given to set().
    EXPECT_EQ(main_writes.rows, (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(main().deck_or_empty(1).level(), 0.7);
    EXPECT_DOUBLE_EQ(main().deck_or_empty(2).level(), 0.4);
    EXPECT_EQ(monitor_writes.rows, (std::vector<int>{1, 2})); // the Monitor even while hidden
    EXPECT_EQ(deck_writes.rows, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(windows.decks[2].bridge.deck_or_empty(2).level(), 0.0); // hidden: nothing

    // Nothing new: nothing written. A level back to the shown one writes nothing either.
    EXPECT_FALSE(refresh.tick());
    // Deck 1's row already shows 0.7, so setting it again must leave all three counters where they
    // were.
    levels->set(1, 0.7);
    refresh.tick();
    EXPECT_EQ(main_writes.rows.size(), 2U);
    EXPECT_EQ(monitor_writes.rows.size(), 2U);
    EXPECT_EQ(deck_writes.rows.size(), 1U);

    // A deck window shown later gets the level it missed.
    windows.decks[2].visible = true;
    // The level 0.4 was set while this window was hidden and is not sent again by the test, so the
    // tick has to supply the current one.
    refresh.tick();
    EXPECT_DOUBLE_EQ(windows.decks[2].bridge.deck_or_empty(2).level(), 0.4);
}

// The tick's "anything changed" answer, which lets the refresh timer slow down at idle.
TEST_F(DisplayRefreshTest, TickReportsWhetherAnythingItShowsMayHaveChanged)
{
    DisplayRefresh refresh(context);
    EXPECT_TRUE(refresh.tick()); // the first tick always draws
    EXPECT_FALSE(refresh.tick());

    set_deck(0, 3.0, 100.0, 120.0, 1);
    // Publishing deck numbers does not touch the change count in this fixture, so the test raises
    // it by hand. In the feed's listener, on_live_state_published does this.
    display->note_change();
    EXPECT_TRUE(refresh.tick());
    EXPECT_EQ(main().deck_or_empty(0).time_text(), "00:00:03:00");
    EXPECT_FALSE(refresh.tick());

    (void)queue->post(app_command::ToggleRemainingTime{1});
    // A queued command alone makes the tick busy, without any change being noted.
    EXPECT_TRUE(refresh.tick());
    EXPECT_FALSE(refresh.tick());

    // Showing or hiding a window counts as well, because a window that appears needs the values it
    // missed.
    windows.decks[4].visible = !windows.decks[4].visible;
    EXPECT_TRUE(refresh.tick());
    EXPECT_FALSE(refresh.tick());

    waveforms.new_overview[0] = true;
    // The overview flag is used up by the tick that draws it, which is why the following tick is
    // idle again.
    EXPECT_TRUE(refresh.tick());
    EXPECT_FALSE(refresh.tick());
}

// With no change count every tick may have changed something.
TEST_F(DisplayRefreshTest, WithoutAChangeCountEveryTickIsBusy)
{
    // Has to happen before DisplayRefresh is built from the context.
    context.display = nullptr;
    DisplayRefresh refresh(context);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refresh.tick()) << i;
    }
}

// The feed's listener on the processing thread: a changed track has the main and Monitor windows
// reload their waveforms; each published batch counts as a change and wakes a sleeping refresh once.
TEST(UiFeedEvents, TrackChangeRaisesTheReloadsAndEachPublishWakesTheRefresh)
{
    auto ui = std::make_shared<qm::testing::RecordingAppSender>();
    auto display = std::make_shared<windows::DisplayChanges>();
    auto reloads = std::make_shared<windows::WaveformReloads>();
    UiFeedEvents events(ui, display, reloads);

    // A changed track raises the two window flags and nothing else here: no change is counted
    // until a batch is published, and nothing is posted to the controller.
    events.on_track_changed(feed::TrackChanged{2, "Song", "Artist", "Album"});
    EXPECT_TRUE(reloads->main.load());
    EXPECT_TRUE(reloads->monitor.load());
    for (const auto& deck : reloads->decks) {
        EXPECT_FALSE(deck.load()); // the controller raises the deck window's with the track's texts
    }
    EXPECT_EQ(display->changes(), 0U);

    int wakes = 0;
    // sleep() hands over a waker that is good for one wake. The first publish runs it; the second
    // still raises the count to 2 but finds no waker, so wakes stays at 1.
    display->sleep([&wakes] { ++wakes; });
    events.on_live_state_published(feed::LiveStatePublished{});
    EXPECT_EQ(display->changes(), 1U);
    EXPECT_EQ(wakes, 1);
    events.on_live_state_published(feed::LiveStatePublished{});
    EXPECT_EQ(display->changes(), 2U);
    EXPECT_EQ(wakes, 1) << "the waker runs once per sleep";
    EXPECT_TRUE(ui->take().empty());

    // Without a change count or reload flags there is nothing to ring or raise.
    UiFeedEvents bare(ui);
    // The last two constructor arguments were left out, so both callbacks must cope with having no
    // change count and no reload flags.
    bare.on_track_changed(feed::TrackChanged{1, "Song", "", ""});
    bare.on_live_state_published(feed::LiveStatePublished{});
    EXPECT_TRUE(ui->take().empty());
}

} // namespace
} // namespace qm::controller
