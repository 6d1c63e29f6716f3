// The MCP tools on the real cue list and setlist: each argument check in its order, the success texts,
// the gate of the Advanced tools, and the refreshes that follow a success only.
#include "mcp/mcp_tools.hpp"

#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::mcp {

// GoogleTest finds this overload by argument-dependent lookup, so it stays outside the unnamed
// namespace below, which that lookup does not search. PrintToString escapes the text, so line
// breaks and control characters show up in a failure report.
void PrintTo(const ToolOutcome& outcome, std::ostream* out)
{
    *out << (outcome.is_error ? "error " : "success ") << ::testing::PrintToString(outcome.text);
}

namespace {

using nlohmann::json;

// Each test gets a fresh fixture, so cue ids start at 0 and the recording sender starts empty.
// Tests call the tools through `handles`, then read the same managers and sender directly to see
// what a call really changed and posted.
class McpTools : public ::testing::Test
{
  protected:
    // The arguments are parsed from JSON text and not built in C++, since the spelling matters to
    // the checks: `3` becomes an integer, `3.0` a floating-point number. The mode defaults to
    // Advanced so that only the gate test has to think about it.
    ToolOutcome call(const std::string& name, const std::string& arguments, std::uint8_t mode = kModeAdvanced)
    {
        return call_tool(name, json::parse(arguments), handles, mode);
    }
    // The cue with the id, whatever its track.
    project::Cue cue(const std::string& track, std::uint32_t id)
    {
        // A missing cue is recorded as a failure and answered with a default cue, so the test goes
        // on without dereferencing null. The cue is returned by value and does not follow later
        // edits.
        const auto* found = cues->manager.find_cue(track, id);
        EXPECT_NE(found, nullptr) << track << " " << id;
        return found != nullptr ? *found : project::Cue{};
    }

    std::shared_ptr<project::SharedCueList> cues = std::make_shared<project::SharedCueList>();
    std::shared_ptr<project::SharedSetlist> setlist = std::make_shared<project::SharedSetlist>();
    std::shared_ptr<testing::RecordingAppSender> controller = std::make_shared<testing::RecordingAppSender>();
    // Members are initialized in the order of declaration, so this one has to stay below the three
    // pointers it copies. Two handles are null in this whole fixture; a case added here must not
    // depend on them.
    ToolHandles handles{cues, setlist, nullptr, nullptr, controller};
};

// What one successful cue edit posts, in order: a refresh for each of decks 1 to 6, then one for
// the cue list window, seven commands in all.
std::vector<AppCommand> cue_refreshes()
{
    std::vector<AppCommand> expected;
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        expected.emplace_back(app_command::RefreshDeckCues{deck});
    }
    expected.emplace_back(app_command::RefreshCueListWindow{});
    return expected;
}

TEST_F(McpTools, ArgumentFaultsComeInOrderAndChangeNothing)
{
    // Gives the edit tools a real cue to hit, so a check that let a bad argument through would
    // change something the end of the test can see.
    cues->manager.add_cue("T", 1.0, 0.0); // id 0
    struct Case
    {
        const char* tool;
        const char* arguments;
        const char* error;
    };
    // Where a call has several faults, the first check wins: with `track` 5 and `time` -1 only the
    // track is reported. An id must be a JSON integer, so 3.0 and 1e0 fail, and
    // 18446744073709551616 (2^64) fails because it no longer fits an unsigned 64-bit integer and
    // is parsed as floating point. 4294967296 (2^32) passes that check but must not be cut to 32
    // bits: it would become 0, which is a cue on "T".
    const Case cases[] = {
        {"add_cue", R"({})", "`track` is required and must be a string"},
        {"add_cue", R"([])", "`track` is required and must be a string"},
        {"add_cue", R"({"track":5,"time":-1})", "`track` is required and must be a string"},
        {"add_cue", R"({"track":" \t\u3000 ","time":-1})", "`track` must not be empty"},
        {"add_cue", R"({"track":"T"})", "`time` is required and must be a number of seconds"},
        {"add_cue", R"({"track":"T","time":"12"})", "`time` is required and must be a number of seconds"},
        {"add_cue", R"({"track":"T","time":-1})", "`time` must be a non-negative, finite number"},
        {"add_cue", R"({"track":"T","time":-0.001,"beatgrid":"x"})",
         "`time` must be a non-negative, finite number"},
        {"remove_cue", R"({"track":"T","cue_id":3.0})",
         "`cue_id` is required and must be a non-negative integer"},
        {"remove_cue", R"({"track":"T","cue_id":-1})",
         "`cue_id` is required and must be a non-negative integer"},
        {"remove_cue", R"({"track":"T","cue_id":"3"})",
         "`cue_id` is required and must be a non-negative integer"},
        {"remove_cue", R"({"track":"T","cue_id":1e0})",
         "`cue_id` is required and must be a non-negative integer"},
        {"remove_cue", R"({"track":"T","cue_id":18446744073709551616})",
         "`cue_id` is required and must be a non-negative integer"},
        {"remove_cue", R"({"track":"T","cue_id":7})",
         "No cue with id 7 on \"T\". Use list_cues to see valid ids."},
        {"remove_cue", R"({"track":"T","cue_id":4294967296})",
         "No cue with id 4294967296 on \"T\". Use list_cues to see valid ids."},
        {"update_cue_time", R"({"track":"T","cue_id":0,"time":"1"})",
         "`time` is required and must be a number of seconds"},
        {"update_cue_time", R"({"track":"Other","cue_id":0,"time":1})",
         "No cue with id 0 on \"Other\". Use list_cues to see valid ids."},
        {"update_cue_beat", R"({"track":"T","cue_id":0})",
         "`beatgrid` is required and must be a number of beats"},
        {"update_cue_beat", R"({"track":"T","cue_id":0,"beatgrid":"x"})",
         "`beatgrid` is required and must be a number of beats"},
        {"update_cue_beat_sync", R"({"track":"T","cue_id":0,"beat_sync":1})",
         "`beat_sync` is required and must be true or false"},
        {"set_cue_script", R"({"track":"T","cue_id":0,"script":5})",
         "`script` is required and must be a string of Lua source"},
        {"set_cue_script", R"({"track":"T","cue_id":9,"script":"x"})",
         "No cue with id 9 on \"T\". Use list_cues to see valid ids."},
        {"get_cue_script", R"({"track":"T"})", "`cue_id` is required and must be a non-negative integer"},
        {"remove_setlist_track", R"({"track":"Nope"})",
         "\"Nope\" is not in the setlist. Use list_setlist_tracks to see exact titles."},
        {"list_cues", R"({"track":""})", "`track` must not be empty"},
        {"", R"({})", "Unknown tool: "},
        {"Add_cue", R"({})", "Unknown tool: Add_cue"},
    };
    for (const Case& c : cases) {
        // All cases share this one assertion, so the tool and its arguments are printed to tell
        // which one failed.
        EXPECT_EQ(call(c.tool, c.arguments), (ToolOutcome{true, c.error})) << c.tool << " " << c.arguments;
    }
    EXPECT_TRUE(controller->posted().empty());
    // The remove_cue and update cases that name cue 0 must have left it in place and with its
    // first values.
    EXPECT_EQ(cues->manager.cue_ids(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(cue("T", 0), (project::Cue{"", 1.0, 0.0, 0, false}));
}

TEST_F(McpTools, CueToolsEditAndReportThenRefresh)
{
    // An unlabelled cue at the next id with beatgrid 0 (a beatgrid that is not a number counts as 0).
    EXPECT_EQ(call("add_cue", R"({"track":"Song","time":12.5,"beatgrid":"x"})"),
              (ToolOutcome{false, "Added cue at 12.500s to \"Song\" (1 cue(s) on this track)."}));
    // take() also empties the recording, so the next comparison sees only what was posted after
    // this point.
    EXPECT_EQ(controller->take(), cue_refreshes());
    EXPECT_EQ(cue("Song", 0), (project::Cue{"", 12.5, 0.0, 0, false}));
    // -0.0 is not less than zero, so it passes the range check and keeps its sign in the text.
    // Unlike the time, a beatgrid may be negative.
    EXPECT_EQ(call("add_cue", R"({"track":"Song","time":-0.0,"beatgrid":-4.25})").text,
              "Added cue at -0.000s to \"Song\" (2 cue(s) on this track).");
    // The title is filed untrimmed.
    EXPECT_FALSE(call("add_cue", R"({"track":" Song ","time":3})").is_error);
    // " Song " is a track of its own with one cue; the two cues of "Song" are not counted with it.
    EXPECT_EQ(cues->manager.cues_for_track(" Song ")->size(), 1U);
    // Drops the refreshes of the last two adds, so that the comparison further down starts with
    // the first update.
    controller->take();

    // The label is set on the manager because add_cue leaves it empty. It mixes characters that
    // need escaping with a two-byte UTF-8 letter that must come through unchanged.
    cues->manager.set_cue_label("Song", 0, "say \"hi\"\t\\ \xC3\xA9\x01");
    // Cues are listed by time and not by id: id 1 at -0.0 comes before id 0 at 12.5.
    EXPECT_EQ(
        call("list_cues", R"({"track":"Song"})"),
        (ToolOutcome{false, "2 cue(s) on \"Song\":\n"
                            "  id=1 time=-0.000s beatgrid=-4.250 beat=false label=\"\"\n"
                            "  id=0 time=12.500s beatgrid=0.000 beat=false label=\"say \\\"hi\\\"\\t\\\\ "
                            "\xC3\xA9\\u{1}\"\n"}));
    // A track without cues is answered with a plain sentence, not with an empty list.
    EXPECT_EQ(call("list_cues", R"({"track":"None"})").text, "No cues on \"None\".");

    // The text shows three decimals, so 0.0004 reads as 0.000, but the order below depends on the
    // exact time that was stored.
    EXPECT_EQ(call("update_cue_time", R"({"track":"Song","cue_id":0,"time":0.0004})").text,
              "Cue 0 on \"Song\" moved to 0.000s.");
    EXPECT_EQ(cues->manager.cues_for_track("Song")->front().id, 1U); // -0 sorts before 0.0004
    EXPECT_EQ(call("update_cue_time", R"({"track":"Song","cue_id":1,"time":1})").text,
              "Cue 1 on \"Song\" moved to 1.000s.");
    // Moving cue 1 to 1.0 puts it behind cue 0 at 0.0004: a changed time sorts the track again.
    EXPECT_EQ(cues->manager.cues_for_track("Song")->front().id, 0U);
    EXPECT_EQ(call("update_cue_beat", R"({"track":"Song","cue_id":1,"beatgrid":-2.0005})").text,
              "Cue 1 on \"Song\" beatgrid set to -2.001.");
    EXPECT_EQ(call("update_cue_beat_sync", R"({"track":"Song","cue_id":1,"beat_sync":true})").text,
              "Cue 1 on \"Song\" now follows the beatgrid.");
    // The rounding to -2.001 is in the message only; the cue keeps -2.0005.
    EXPECT_EQ(cue("Song", 1), (project::Cue{"", 1.0, -2.0005, 1, true}));
    EXPECT_EQ(call("update_cue_beat_sync", R"({"track":"Song","cue_id":1,"beat_sync":false})").text,
              "Cue 1 on \"Song\" now follows timecode.");
    // The count is taken after the removal: two cues less one.
    EXPECT_EQ(call("remove_cue", R"({"track":"Song","cue_id":0})").text,
              "Deleted cue 0 from \"Song\" (1 cue(s) remaining).");
    std::vector<AppCommand> expected;
    // Six edits succeeded since the last take(): two time changes, one beatgrid, two beat sync
    // changes and one removal. That makes 6 x 7 = 42 commands; listing cues and setting the label
    // on the manager add none.
    for (int edits = 0; edits < 6; ++edits) {
        const auto one = cue_refreshes();
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(controller->take(), expected);
    // Ids are never reused.
    EXPECT_EQ(call("add_cue", R"({"track":"Song","time":2})").text,
              "Added cue at 2.000s to \"Song\" (2 cue(s) on this track).");
    // Ids 0, 1 and 2 were given out before, the last to " Song ", so the counter runs across
    // tracks and the new cue gets 3. At 2.0 it sorts behind cue 1 at 1.0.
    EXPECT_EQ(cues->manager.cues_for_track("Song")->back().id, 3U);
}

TEST_F(McpTools, SetlistToolsNumberFromZeroAndRefreshOnDuplicates)
{
    // A tool without arguments accepts even a JSON null in their place.
    EXPECT_EQ(call("list_setlist_tracks", R"(null)").text, "The setlist is empty.");
    EXPECT_EQ(call("add_setlist_track", R"({"track":"Intro"})").text,
              "Added \"Intro\" to the setlist at offset 0.000s (1 track(s) total).");
    // The message puts the title between quotes as it stands, while the listing below escapes the
    // quotes inside it.
    EXPECT_EQ(call("add_setlist_track", R"({"track":"Drop \"2\"","offset":-30})").text,
              "Added \"Drop \"2\"\" to the setlist at offset -30.000s (2 track(s) total).");
    // A duplicate counts as a success, not an error, and its offset is ignored: "Intro" stays at
    // 0.0 in the check below.
    EXPECT_EQ(call("add_setlist_track", R"({"track":"Intro","offset":5})"),
              (ToolOutcome{false, "Track \"Intro\" is already in the setlist; nothing added."}));
    // An offset that is not a number counts as 0 and raises no error, unlike a cue's `time`.
    EXPECT_EQ(call("add_setlist_track", R"({"track":"Tail","offset":"7"})").text,
              "Added \"Tail\" to the setlist at offset 0.000s (3 track(s) total).");
    EXPECT_EQ(setlist->manager.offsets(), (std::vector<double>{0.0, -30.0, 0.0}));
    EXPECT_EQ(call("list_setlist_tracks", R"({"ignored":1})").text,
              "3 track(s) in the setlist:\n"
              "  0: \"Intro\" offset=0.000s\n"
              "  1: \"Drop \\\"2\\\"\" offset=-30.000s\n"
              "  2: \"Tail\" offset=0.000s\n");
    EXPECT_EQ(call("remove_setlist_track", R"({"track":"Intro"})").text,
              "Removed \"Intro\" from the setlist (2 track(s) remaining).");
    // Four adds, the duplicate among them, and one removal make five refreshes. The two listings
    // post nothing.
    EXPECT_EQ(controller->take(), std::vector<AppCommand>(5, app_command::RefreshSetlistWindow{}));
}

TEST_F(McpTools, AdvancedToolsAreRefusedOutsideAdvancedMode)
{
    // With this cue present, remove_cue's arguments would be valid, so only the mode can cause the
    // refusal.
    cues->manager.add_cue("T", 1.0, 0.0);
    // The bare 3 checks that the gate opens for kModeAdvanced alone and not for whatever other
    // value arrives.
    for (const std::uint8_t mode : {kModeDisabled, kModeSimple, std::uint8_t{3}}) {
        for (const char* name : {"remove_cue", "update_cue_time", "update_cue_beat", "update_cue_beat_sync",
                                 "remove_setlist_track", "set_cue_script", "get_cue_script"}) {
            // The arguments are not looked at.
            EXPECT_EQ(
                call(name, R"({"track":"T","cue_id":0})", mode),
                (ToolOutcome{true, std::string("`") + name +
                                       "` requires Advanced mode. The MCP server is in Simple mode "
                                       "(add-only); the user can change this in Settings -> Look/Feel."}))
                << name << " " << int(mode);
        }
        // call_tool gates only the Advanced tools: listing works in each of these modes, even in
        // kModeDisabled.
        EXPECT_FALSE(call("list_cues", R"({"track":"T"})", mode).is_error);
    }
    EXPECT_EQ(cues->manager.cue_ids(), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(controller->posted().empty());
}

TEST_F(McpTools, AClosedControllerQueueLosesOnlyTheRefresh)
{
    controller->close();
    EXPECT_FALSE(call("add_cue", R"({"track":"T","time":1})").is_error);
    // All seven refreshes are tried, though the first one is already refused.
    EXPECT_EQ(controller->refused_count(), 7U);
    // The edit is made before the refresh and is not undone when the refresh cannot be posted.
    EXPECT_EQ(cues->manager.cue_ids().size(), 1U);
}

TEST(McpText, DebugQuotingAndWhiteSpace)
{
    // The string with a zero byte needs its explicit length, or it would end after "a". Control
    // characters without a short form and the invisible U+200B become lowercase hex escapes, while
    // single quotes, Japanese text and the emoji stay as they are.
    const std::pair<std::string, std::string> quoted[] = {
        {"", "\"\""},
        {"plain 'text'", "\"plain 'text'\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\r\n\t\"\\", "\"\\r\\n\\t\\\"\\\\\""},
        {"\x7f\u200b", "\"\\u{7f}\\u{200b}\""},
        {"\u65e5\u672c \U0001F600", "\"\u65e5\u672c \U0001F600\""},
    };
    for (const auto& [text, expected] : quoted) {
        EXPECT_EQ(debug_quoted(text), expected);
    }
    // Several of these characters take two or three bytes in UTF-8, so trimming has to go by whole
    // code points from both ends. The space between x and y stays.
    EXPECT_EQ(trim_white_space("\u3000\u00a0 \t\r\n\x0b\x0c\u2028x y\u0085\u205f"), "x y");
    EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx"); // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space(" \u2003 "), "");
}

} // namespace
} // namespace qm::mcp
