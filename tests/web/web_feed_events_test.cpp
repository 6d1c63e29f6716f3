// The feed events as the fed servers' feed commands: what each listener posts, the running-flag gating,
// the level bytes and their repeat suppression, the cut of the live track texts.
#include "web/web_feed_events.hpp"

#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qm::web {
namespace {

using Commands = std::vector<FeedCommand>;
using feed::FeedEventListener;

// Sends feed events through a WebFeedEvents listener into a recording sender, so each test reads
// back exactly the commands that went out. Two things decide the outcome: the FeedParts fixed at
// construction, for the viewer or with sharing, and a shared running flag that is consulted at
// each event. Timecode, cues and live texts need the flag set, while fader levels and deck titles
// go to sharing whatever it says. Fader levels also depend on the ones before them, so the order
// of events matters there.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Keeps the sender and the flag beside the listener so that a test can inspect the one and change
// the other after construction. Members are initialised in declaration order, and the listener is
// built from the other two, so it must stay declared last.
struct Rig
{
    // With has_flag false the listener gets a null flag pointer, which is a different case from a
    // flag holding false; running is then ignored.
    Rig(FeedParts parts, bool running, bool has_flag = true)
        : flag(has_flag ? std::make_shared<std::atomic<bool>>(running) : nullptr), listener(sent, flag, parts)
    {
    }
    std::shared_ptr<testing::RecordingSender<FeedCommand>> sent =
        std::make_shared<testing::RecordingSender<FeedCommand>>();
    std::shared_ptr<std::atomic<bool>> flag;
    WebFeedEvents listener;
};

TEST(WebFeedEvents, EventsToCommands)
{
    // Two bytes per character tell a cut by characters from a cut by bytes: 128 characters are 256
    // bytes here, while 128 bytes would keep only 64 characters.
    const std::string long_title = repeated("\xC3\xA9", 130); // 130 two-byte characters
    const std::string titles[6] = {"One", "", "Three", "", "", "Six"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        FeedParts parts;
        bool running;
        std::function<void(FeedEventListener&)> event;
        Commands posted;
    };
    const feed::DeckTimecode deck{2, 0, 1, 2, 3, 29.97, 62.0, 100.0, "Song"};
    // The command holds the frame rate as a float, so the expected value needs the F suffix: 29.97
    // as a double does not equal 29.97F.
    const DeckTimecode deck_command{2, 0, 1, 2, 3, 29.97F, 62.0, 100.0, "Song"};
    // Each row is one listener with its parts and flag, the events it gets and the full list of
    // posts expected. An empty list means that nothing at all may be sent.
    const std::vector<Case> cases{
        {"timecode to the outputs",
         FeedParts::viewer,
         true,
         [](FeedEventListener& l) {
             // The last value says whether the timecode goes to the outputs. It is not part of the
             // command, and this row and the next show that it does not hold the post back either.
             l.on_live_timecode({1, 2, 3, 4, 25.0, true});
         },
         {LiveTimecode{1, 2, 3, 4, 25.0}}},
        {"timecode off the outputs",
         FeedParts::with_sharing,
         true,
         [](FeedEventListener& l) {
             l.on_live_timecode({0, 0, 59, 29, 29.97, false});
         },
         {LiveTimecode{0, 0, 59, 29, 29.97}}},
        {"next cue in beats",
         FeedParts::viewer,
         true,
         [](FeedEventListener& l) {
             // The beats choice becomes the number 1 in the command, and 0 for seconds in the next
             // row; the 30 is not passed on.
             l.on_next_cue({"Drop", 3, 30, true});
         },
         {FeedText{"Drop", 3, 1}}},
        {"next cue in seconds",
         FeedParts::with_sharing,
         true,
         [](FeedEventListener& l) {
             l.on_next_cue({"Outro", 12, 30, false});
         },
         {FeedText{"Outro", 12, 0}}},
        {"deck timecode while the viewer runs",
         FeedParts::viewer,
         true,
         [&](FeedEventListener& l) { l.on_deck_timecode(deck); },
         {deck_command}},
        {"deck timecode while sharing runs",
         FeedParts::with_sharing,
         true,
         [&](FeedEventListener& l) { l.on_deck_timecode(deck); },
         {deck_command}},
        {"deck timecode while the viewer is off",
         FeedParts::viewer,
         false,
         [&](FeedEventListener& l) { l.on_deck_timecode(deck); },
         {}},
        {"deck timecode while sharing is off",
         FeedParts::with_sharing,
         false,
         [&](FeedEventListener& l) { l.on_deck_timecode(deck); },
         {}},
        {"fader levels to sharing",
         FeedParts::with_sharing,
         false,
         [&](FeedEventListener& l) {
             // Six levels are given but the count is 5, so the 0.7 is left out. The others become
             // 0.1 * 255 = 25.5, rounded to 26, then 51, 0 for NaN, 255 for 1.5 and 0 for -1.0.
             l.on_deck_fader_levels({{0.1, 0.2, nan, 1.5, -1.0, 0.7}, 5});
         },
         {FaderLevels{{26, 51, 0, 255, 0}}}},
        {"no fader levels to the viewer",
         FeedParts::viewer,
         true,
         [&](FeedEventListener& l) {
             l.on_deck_fader_levels({{0.1, 0.2, 0.3, 0.4}, 4});
         },
         {}},
        {"deck titles to sharing",
         FeedParts::with_sharing,
         false,
         [&](FeedEventListener& l) {
             // Empty titles keep their places, so a title's position still tells its deck. The
             // flag is off in this row, yet the titles are posted.
             l.on_deck_titles_changed({{titles[0], titles[1], titles[2], titles[3], titles[4], titles[5]}});
         },
         {DeckTitles{{"One", "", "Three", "", "", "Six"}}}},
        {"no deck titles to the viewer",
         FeedParts::viewer,
         true,
         [&](FeedEventListener& l) {
             l.on_deck_titles_changed({{titles[0], titles[1], titles[2], titles[3], titles[4], titles[5]}});
         },
         {}},
        {"live texts cut to 128 characters",
         FeedParts::with_sharing,
         true,
         [&](FeedEventListener& l) {
             l.on_live_track_texts({long_title, "Artist"});
         },
         {LiveTrackTexts{repeated("\xC3\xA9", 128), "Artist"}}},
        {"empty live texts",
         FeedParts::with_sharing,
         true,
         [](FeedEventListener& l) {
             l.on_live_track_texts({"", ""});
         },
         {LiveTrackTexts{"", ""}}},
        {"no live texts to the viewer",
         FeedParts::viewer,
         true,
         [](FeedEventListener& l) {
             l.on_live_track_texts({"Title", "Artist"});
         },
         {}},
        {"nothing of the feed while the server is off",
         FeedParts::with_sharing,
         false,
         [](FeedEventListener& l) {
             // Three events that would each post with the flag set, so the empty result comes from
             // the flag and not from the parts.
             l.on_live_timecode({1, 2, 3, 4, 25.0, true});
             l.on_next_cue({"Drop", 3, 30, true});
             l.on_live_track_texts({"Title", "Artist"});
         },
         {}},
        {"no leader tick or beat",
         FeedParts::with_sharing,
         true,
         [](FeedEventListener& l) {
             // The listener interface has these events as well; with the flag set and sharing on,
             // silence here shows that they have no feed command.
             l.on_leader_tick({1, 2.0});
             l.on_live_beat({1.0, 128.0, 1, 0.0});
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each row, so no remembered fader levels or recorded posts leak into the
        // next one.
        Rig rig(c.parts, c.running);
        c.event(rig.listener);
        EXPECT_EQ(rig.sent->posted(), c.posted);
    }
}

TEST(WebFeedEvents, DeckTimecodeFollowsTheFlagAsItChanges)
{
    Rig rig(FeedParts::viewer, false);
    const feed::DeckTimecode deck{1, 0, 0, 1, 0, 25.0, 1.0, 2.0, ""};
    rig.listener.on_deck_timecode(deck);
    rig.flag->store(true);
    rig.listener.on_deck_timecode(deck);
    rig.flag->store(false);
    rig.listener.on_deck_timecode(deck);
    // The same event is sent three times with the flag off, on and off again. One post means the
    // listener reads the shared flag at each event instead of keeping its value from construction,
    // and that the skipped events are not sent later.
    EXPECT_EQ(rig.sent->posted(), (Commands{DeckTimecode{1, 0, 0, 1, 0, 25.0F, 1.0, 2.0, ""}}));

    Rig never(FeedParts::with_sharing, false, false); // no flag: the server never runs
    never.listener.on_deck_timecode(deck);
    EXPECT_TRUE(never.sent->posted().empty());
}

TEST(WebFeedEvents, LevelBytesArePostedOnlyWhenTheyChange)
{
    // The flag stays false for the whole test, since fader levels do not depend on it.
    Rig rig(FeedParts::with_sharing, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step
    {
        feed::DeckFaderLevels levels;
        bool posts;
    };
    // Each step is judged against the bytes last posted, so the steps cannot be reordered. For
    // example 0.1005 * 255 = 25.6 rounds to 26, the same as 0.1, and posts nothing. An empty list
    // differs from six levels and is posted once.
    const Step steps[] = {
        {{{0.1, 0.2, 0.3, 0.4}, 4}, true},
        {{{0.1, 0.2, 0.3, 0.4}, 4}, false},
        {{{0.1005, 0.2, 0.3, 0.4}, 4}, false},         // the same bytes
        {{{0.1, 0.2, 0.3, 0.4, 0.0, 0.0}, 6}, true},   // the deck count grew
        {{{0.1, 0.2, 0.3, 0.4, nan, -2.0}, 6}, false}, // NaN and below 0 are the byte 0 too
        {{{0.1, 0.2, 0.3, 0.5, 0.0, 0.0}, 6}, true},
        {{{}, 0}, true},
        {{{}, 0}, false},
    };
    // The running total expected after each step is 1, 1, 1, 2, 2, 3, 4, 4, so a failure points at
    // the step that posted wrongly.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        rig.listener.on_deck_fader_levels(steps[i].levels);
        expected += steps[i].posts ? 1 : 0;
        EXPECT_EQ(rig.sent->posted().size(), expected);
    }
    EXPECT_EQ(rig.sent->posted(),
              (Commands{FaderLevels{{26, 51, 77, 102}}, FaderLevels{{26, 51, 77, 102, 0, 0}},
                        FaderLevels{{26, 51, 77, 128, 0, 0}}, FaderLevels{{}}}));

    // A refused post still counts as posted: the bytes go again only when they change.
    rig.sent->close();
    // The last bytes posted were the empty list, so the single byte 255 is a change and is tried
    // and refused. The second call finds 255 already remembered and does not try again, which
    // leaves the refusal count at 1.
    rig.listener.on_deck_fader_levels({{1.0}, 1});
    rig.listener.on_deck_fader_levels({{1.0}, 1});
    EXPECT_EQ(rig.sent->refused_count(), 1U);
}

TEST(WebFeedEvents, LevelByte)
{
    // Covers both ends and the rounding between them: values outside 0 to 1 are clamped, infinity
    // included, and NaN counts as 0. Around the lowest step, 0.6 of a step rounds up to 1 and 0.4
    // rounds down to 0.
    const std::pair<double, int> cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-0.5, 0},
        {0.0, 0},
        {0.6 / 255.0, 1},
        {0.4 / 255.0, 0},
        {0.5, 128}, // 127.5: half away from zero
        {1.0, 255},
        {7.0, 255},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (const auto& [fader, byte] : cases) {
        EXPECT_EQ(level_byte(fader), byte) << fader;
    }
}

} // namespace
} // namespace qm::web
