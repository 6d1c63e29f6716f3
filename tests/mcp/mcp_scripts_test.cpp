// The two script tools on the real Lua engine and a temporary project.ods: a script that does not
// compile is refused with nothing stored or refreshed; a good one is stored in the workbook and runs
// when its cue fires; a run-time error shows as the cue's last error.
#include "mcp/mcp_tools.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "scripting/script_manager.hpp"
#include "scripting/scripting_engine.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm::mcp {

// Runs set_cue_script and get_cue_script against a Lua engine whose network, mediator and
// controller ends are recorders. The fixture creates the engine on a workbook in a temporary
// directory, puts its command and state handles into the tool handles and adds two cues; tests
// then check the tool's answer, the workbook and the effect of a fired cue. PrintTo sits in the
// named namespace so that GoogleTest finds it by argument-dependent lookup and prints outcomes
// readably.
void PrintTo(const ToolOutcome& outcome, std::ostream* out)
{
    *out << (outcome.is_error ? "error " : "success ") << ::testing::PrintToString(outcome.text);
}

namespace {

using nlohmann::json;

class McpScripts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scripting::LuaEngineParts parts;
        parts.network = network;
        parts.mediator = std::make_shared<testing::RecordingMediatorSender>();
        parts.live = std::make_shared<feed::LiveDeckState>();
        parts.project_path = project();
        auto created = scripting::create_lua_engine(std::move(parts));
        // A fatal failure in SetUp also keeps the test body from running, so no test uses a null
        // engine.
        ASSERT_TRUE(created) << created.error();
        engine = std::move(created).value();
        // As start-up does: the stored scripts' load lets the first cue event run.
        scripting::post_load_all_scripts(*engine->commands, {});
        // The script handles start out null and can be filled in only now that the engine exists.
        handles.scripts = engine->commands;
        handles.script_state = engine->state;
        cues->manager.add_cue("Song", 1.0, 0.0); // id 0
        cues->manager.add_cue("Song", 2.0, 0.0); // id 1
    }
    std::filesystem::path project() const { return dir.path() / "project.ods"; }
    ToolOutcome call(const std::string& name, const json& arguments)
    {
        return call_tool(name, arguments, handles, kModeAdvanced);
    }
    // Reads the workbook from disk on each call, independently of what the engine holds in memory.
    // An unreadable sheet and a cue without a script both give nullopt.
    std::optional<std::string> stored(std::uint32_t id)
    {
        auto scripts = scripting::read_scripts_sheet(project());
        if (!scripts) {
            return std::nullopt;
        }
        const auto found = scripts->find(id);
        return found == scripts->end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    // Declared first and so destroyed last, after the members that hold the engine are gone.
    qm::test::TempDir dir{"qm-mcp-scripts"};
    std::shared_ptr<testing::RecordingNetSender> network = std::make_shared<testing::RecordingNetSender>();
    std::shared_ptr<scripting::ScriptingHandle> engine;
    std::shared_ptr<project::SharedCueList> cues = std::make_shared<project::SharedCueList>();
    std::shared_ptr<testing::RecordingAppSender> controller = std::make_shared<testing::RecordingAppSender>();
    // Built from cues and controller, so it must stay declared after them.
    ToolHandles handles{cues, std::make_shared<project::SharedSetlist>(), nullptr, nullptr, controller};
};

TEST_F(McpScripts, ABadScriptIsRefusedAndAGoodOneIsStoredAndFires)
{
    // The final character takes two bytes in UTF-8, so the script is 41 bytes but 40 characters.
    // The expected answer says 40, which pins the count to characters.
    const std::string good = "sendUDP(\"127.0.0.1\", 9000, \"fired\") -- \u00e9";
    EXPECT_EQ(call("set_cue_script", {{"track", "Song"}, {"cue_id", 0U}, {"script", good}}),
              (ToolOutcome{false,
                           "Saved a 40 char Lua script for cue 0 on \"Song\". It runs when the cue fires."}));
    // Taking the commands also empties the recorder, so the later check sees only what the refused
    // script posts.
    EXPECT_EQ(controller->take().size(), 7U);
    EXPECT_EQ(call("get_cue_script", {{"track", "Song"}, {"cue_id", 0U}}),
              (ToolOutcome{false, "Script for cue 0 on \"Song\":\n" + good}));
    // The tool's answer alone could come from memory; this confirms that the script reached the
    // file.
    EXPECT_EQ(stored(0), good);

    const auto bad = call("set_cue_script", {{"track", "Song"}, {"cue_id", 0U}, {"script", "if then"}});
    EXPECT_TRUE(bad.is_error);
    // Only the prefix is fixed, because the rest is Lua's own wording. The next check just
    // requires that some of it follows.
    EXPECT_EQ(bad.text.rfind("Lua script did not compile: ", 0), 0U) << bad.text;
    EXPECT_GT(bad.text.size(), std::string("Lua script did not compile: ").size());
    EXPECT_TRUE(controller->posted().empty());
    // The refused script neither replaces nor clears the one stored before.
    EXPECT_EQ(stored(0), good);

    // Empties the recorder so that whatever arrives next comes from the fired cue.
    network->take();
    ASSERT_FALSE(engine->events->post(script_event::CueFired{0}));
    // The script runs some time after the event is posted, so the result is polled for.
    EXPECT_TRUE(qm::test::eventually([&] { return !network->posted().empty(); }));
}

TEST_F(McpScripts, ACueWithoutAScriptAndTheLastRunTimeError)
{
    // Having no script is an ordinary answer, not an error.
    EXPECT_EQ(call("get_cue_script", {{"track", "Song"}, {"cue_id", 1U}}),
              (ToolOutcome{false, "Cue 1 on \"Song\" has no script."}));
    // This script compiles, so it is saved; it fails only when it runs.
    ASSERT_FALSE(
        call("set_cue_script", {{"track", "Song"}, {"cue_id", 1U}, {"script", "error('boom')"}}).is_error);
    // Answered once the script is installed.
    EXPECT_EQ(call("get_cue_script", {{"track", "Song"}, {"cue_id", 1U}}).text,
              "Script for cue 1 on \"Song\":\nerror('boom')");
    ASSERT_FALSE(engine->events->post(script_event::CueFired{1}));
    // Without this wait the next call could be answered before the error is recorded, and would
    // lack the "Last error" part.
    ASSERT_TRUE(qm::test::eventually([&] { return engine->state->last_message(1).has_value(); }));
    const auto got = call("get_cue_script", {{"track", "Song"}, {"cue_id", 1U}});
    EXPECT_FALSE(got.is_error);
    const std::string head = "Script for cue 1 on \"Song\":\nerror('boom')\n\nLast error: ";
    EXPECT_EQ(got.text.rfind(head, 0), 0U) << got.text;
    // The search starts after the head because the script text quoted there already contains
    // "boom". What Lua puts around the message is left open.
    EXPECT_NE(got.text.find("boom", head.size()), std::string::npos) << got.text;
    // The cue's script tools look the cue up on its own track.
    EXPECT_TRUE(call("get_cue_script", {{"track", "Other"}, {"cue_id", 1U}}).is_error);
}

TEST(McpScriptsWithoutEngine, NoScriptManagerGivesNoAnswer)
{
    auto cues = std::make_shared<project::SharedCueList>();
    // The cue exists, so neither answer below can be blamed on a failed cue lookup.
    cues->manager.add_cue("T", 0.0, 0.0);
    const ToolHandles handles{cues, std::make_shared<project::SharedSetlist>(), nullptr, nullptr, nullptr};
    EXPECT_EQ(call_tool("set_cue_script", {{"track", "T"}, {"cue_id", 0U}, {"script", "x = 1"}}, handles,
                        kModeAdvanced),
              (ToolOutcome{true, "Lua script did not compile: Failed to receive validation result"}));
    // With no engine to ask, the answer is the same as for a cue that has no script.
    EXPECT_EQ(call_tool("get_cue_script", {{"track", "T"}, {"cue_id", 0U}}, handles, kModeAdvanced).text,
              "Cue 0 on \"T\" has no script.");
}

} // namespace
} // namespace qm::mcp
