// The script manager thread through the engine's handle, on a temporary project.ods: saving, compiling,
// sharing, deleting and reloading scripts, the global script and its handlers, the requests, and the
// source hash against Python's.
#include "scripting/script_manager.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "scripting/extensions.hpp"
#include "scripting/host_test_support.hpp"
#include "scripting/lua_engine_service.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <lua5.4/lua.h>
#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace qm::scripting {
namespace {

using qm::test::LogCapture;
using qm::test::read_text;
using qm::test::TempDir;
using qm::test::write_text;

// The tests post commands to the script manager's thread and check where the outcome shows: the
// sheet in project.ods, the engine's maps, the Lua globals, and the status and log lines. Commands
// are handled in posting order, so a test waits for the answer to a later request before it reads
// anything. In the engine a cue id leads to the hash of its text, and the hash to one compiled
// function with a use count. Most tests use ManagerRig; two near the end build the engine through
// LuaEngineService to cover the load at start-up, and the last compares the hash with Python's.
constexpr std::uint32_t kGlobal = kGlobalScriptId;

// The lines the status sink received, with their ids. The manager's thread appends while the test
// reads, hence the mutex.
struct Reported
{
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    std::mutex mutex;
};

// An engine with its manager on a real thread and a temporary project file that does not exist at
// first. save, remove and load_all wait until the command has been handled, whereas a test that
// posts directly has to call settle() itself.
struct ManagerRig
{
    ManagerRig()
    {
        LuaEngineParts parts;
        parts.network = net;
        parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
        parts.live = std::make_shared<feed::LiveDeckState>();
        parts.project_path = project();
        parts.lua_options = {qm::test::frozen_clock(), kLuaMemoryLimit};
        // Captures a copy of the path rather than the rig, so the callback does not depend on the
        // rig's address.
        parts.load_extensions = [dir = dir.path()](LuaState& lua) { load_extensions_script(lua, dir); };
        auto created = create_lua_engine(std::move(parts));
        EXPECT_TRUE(created) << created.error();
        handle = std::move(created).value();
        // The sink shares ownership of the list, so a line that arrives late still has somewhere
        // to go.
        handle->state->set_status_sink([reported = reported](std::uint32_t id, std::string line) {
            std::lock_guard lock(reported->mutex);
            reported->lines.emplace_back(id, std::move(line));
        });
    }

    std::filesystem::path project() const { return dir.path() / "project.ods"; }
    ScriptCommandSender& commands() { return *handle->commands; }
    // Returns once every command posted before has been handled.
    void settle() { ASSERT_TRUE(request_script_validation(commands(), "").valid); }
    // Also saves the global script, when given kGlobal as the id.
    void save(std::uint32_t id, const std::string& source)
    {
        post_cue_script(commands(), id, source);
        settle();
    }
    void remove(std::uint32_t id)
    {
        (void)commands().post(script_command::DeleteCueScript{id});
        settle();
    }
    void load_all(std::vector<std::uint32_t> ids)
    {
        post_load_all_scripts(commands(), std::move(ids));
        settle();
    }
    // An expression that fails returns its error text, which then shows in the comparison.
    // tostring makes an unset global read as "nil".
    std::string lua(const std::string& expression)
    {
        std::string out;
        const std::string error =
            qm::test::run_lua(*handle->engine->lua, "return tostring(" + expression + ")", &out);
        return error.empty() ? out : error;
    }
    // Runs the cue's compiled script as a fired cue would: "" when it ran, "none" without one.
    std::string fire(std::uint32_t id)
    {
        auto& engine = *handle->engine;
        // Held until the call is over: the manager changes the maps under the exclusive lock, so
        // the function found here cannot be released while it runs.
        std::shared_lock lock(engine.lock);
        const auto hash = engine.hash_by_cue.find(id);
        if (hash == engine.hash_by_cue.end()) {
            return "none";
        }
        // at() relies on a rule of the maps: a hash listed for a cue has its function.
        const int function = engine.functions_by_hash.at(hash->second);
        const auto held = engine.lua->lock();
        // Pushes the function from the registry for call(0, 0), which passes no arguments and
        // keeps no results.
        lua_rawgeti(engine.lua->raw(), LUA_REGISTRYINDEX, function);
        auto ran = engine.lua->call(0, 0, kHandlerBudget);
        return ran ? "" : ran.error();
    }
    // Counts distinct texts, not cues: two cues with the same text make 1.
    std::size_t compiled_functions()
    {
        std::shared_lock lock(handle->engine->lock);
        return handle->engine->functions_by_hash.size();
    }
    std::optional<std::string> status(std::uint32_t id) { return handle->state->last_message(id); }
    std::vector<std::pair<std::uint32_t, std::string>> reported_lines()
    {
        // Copies under the mutex, so the caller can go through the lines while the sink adds more.
        std::lock_guard lock(reported->mutex);
        return reported->lines;
    }

    // Declared first and so removed last, after the handle and its manager are gone.
    TempDir dir;
    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<Reported> reported = std::make_shared<Reported>();
    std::shared_ptr<ScriptingHandle> handle;
};

// False for a missing status. The size check comes first because the subtraction after it would
// wrap around for a text shorter than the ending.
bool ends_with(const std::optional<std::string>& text, const std::string& end)
{
    return text && text->size() >= end.size() &&
           text->compare(text->size() - end.size(), end.size(), end) == 0;
}

// Tells a replaced file from an untouched one: a new file put in the old one's place has another
// inode number, even when the text is the same.
ino_t inode(const std::filesystem::path& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

TEST(ScriptManager, SavingTheSameTextRewritesTheFileButCompilesNothingAndKeepsTheStatus)
{
    ManagerRig rig;
    rig.save(5, "fired = 'v1'");
    ASSERT_EQ(rig.fire(5), "");
    EXPECT_EQ(rig.lua("fired"), "v1");
    // Puts a runtime failure in the status line, which saving unchanged text must not wipe, as the
    // script that failed is still the one in use.
    report_script_message(*rig.handle->state, 5, "a runtime failure");
    const auto status = rig.status(5);
    const ino_t before = inode(rig.project());
    const auto compiled_before = rig.handle->engine->functions_by_hash;

    rig.save(5, "fired = 'v1'");
    EXPECT_NE(inode(rig.project()), before);
    EXPECT_EQ(rig.status(5), status);
    // Equal maps mean the same hash with the same registry reference, so nothing was compiled
    // again.
    EXPECT_EQ(rig.handle->engine->functions_by_hash, compiled_before);
}

TEST(ScriptManager, ABrokenVersionLeavesThePreviousOneRunningAndIsStored)
{
    ManagerRig rig;
    LogCapture log{log::logger("scripting")};
    rig.save(5, "fired = 'v1'");
    // The doubled "=" is a syntax error, so this version never becomes a function.
    rig.save(5, "fired = = 'v2'");
    EXPECT_TRUE(ends_with(rig.status(5), " (previous version still active)"))
        << rig.status(5).value_or("none");
    EXPECT_NE(rig.status(5)->find("cue_5.lua:1:"), std::string::npos);
    EXPECT_EQ(log.count_starting("info Failed to compile Lua script for cue 5: cue_5.lua:1:"), 1U);
    ASSERT_EQ(rig.fire(5), "");
    EXPECT_EQ(rig.lua("fired"), "v1");
    // The sheet holds what the user typed, even though the engine still runs the version before
    // it.
    EXPECT_EQ(read_scripts_sheet(rig.project())->at(5), "fired = = 'v2'");

    // A cue that never compiled gets the error alone.
    rig.save(6, "x = =");
    EXPECT_TRUE(rig.status(6));
    EXPECT_FALSE(ends_with(rig.status(6), " (previous version still active)"));
    EXPECT_EQ(rig.fire(6), "none");

    // The stored text is the broken one, so a reload leaves cue 5 without a script and says why.
    rig.load_all({5, 6});
    // A reload starts from the stored text alone, so there is no earlier version to fall back on.
    EXPECT_EQ(rig.fire(5), "none");
    EXPECT_NE(rig.status(5)->find("cue_5.lua:1:"), std::string::npos);
    EXPECT_FALSE(ends_with(rig.status(5), " (previous version still active)"));
    EXPECT_EQ(log.count_starting("info Failed to compile Lua script for cue 5 on load: "), 1U);

    // A good version clears the status line with an empty report.
    rig.save(5, "fired = 'v3'");
    EXPECT_EQ(rig.status(5), std::nullopt);
    // Clearing a status also reaches the sink, as an empty line under the cue's id.
    EXPECT_EQ(rig.reported_lines().back(), (std::pair<std::uint32_t, std::string>{5, ""}));
    ASSERT_EQ(rig.fire(5), "");
    EXPECT_EQ(rig.lua("fired"), "v3");
}

TEST(ScriptManager, CuesWithTheSameTextShareOneFunctionUntilTheLastIsDeleted)
{
    ManagerRig rig;
    rig.save(1, "n = (n or 0) + 1");
    rig.save(2, "n = (n or 0) + 1");
    EXPECT_EQ(rig.compiled_functions(), 1U);
    // One function with two users. Deleting cue 1 must only lower this count, or cue 2 would lose
    // its script.
    EXPECT_EQ(rig.handle->engine->use_count_by_hash.at(script_source_hash("n = (n or 0) + 1")), 2U);

    rig.remove(1);
    EXPECT_EQ(rig.fire(1), "none");
    ASSERT_EQ(rig.fire(2), "");
    // Only the one fire(2) has run the text: saving a cue script compiles it without running it.
    EXPECT_EQ(rig.lua("n"), "1");
    EXPECT_EQ(read_scripts_sheet(rig.project())->count(1), 0U);

    // Giving cue 2 other text releases the shared function.
    rig.save(2, "n = 100");
    // Still 1, but another function: the shared text lost its last user as "n = 100" came in.
    EXPECT_EQ(rig.compiled_functions(), 1U);
    rig.remove(2);
    EXPECT_EQ(rig.compiled_functions(), 0U);
    // The counts and the cue entries have to go along with the function; a leftover entry would
    // point to a hash without one.
    EXPECT_TRUE(rig.handle->engine->use_count_by_hash.empty());
    EXPECT_TRUE(rig.handle->engine->hash_by_cue.empty());
    EXPECT_TRUE(read_scripts_sheet(rig.project())->empty());
}

// A cleared cue list deletes its cues' scripts in one command: the ones listed go, with their
// functions and status; the others, and ids without a script, change nothing.
TEST(ScriptManager, DeletingManyScriptsAtOnceKeepsTheOthers)
{
    ManagerRig rig;
    rig.save(1, "a = 1");
    rig.save(2, "b = 2");
    rig.save(3, "c = 3");
    (void)rig.commands().post(script_command::DeleteCueScripts{{1, 3, 77}});
    // The command was posted directly, so nothing has waited for it yet.
    rig.settle();
    EXPECT_EQ(rig.fire(1), "none");
    EXPECT_EQ(rig.fire(3), "none");
    EXPECT_EQ(rig.fire(2), "");
    EXPECT_EQ(rig.compiled_functions(), 1U);
    EXPECT_FALSE(rig.status(1));
    const auto stored = read_scripts_sheet(rig.project());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1U);
    EXPECT_EQ(stored->at(2), "b = 2");
}

TEST(ScriptManager, TheGlobalScriptResetsTheHandlersAndRunsWhenSavedAndResetsThemWhenDeleted)
{
    ManagerRig rig;
    LogCapture log{log::logger("scripting")};
    // The handler comes from a cue script here, to show that saving the global script resets
    // handlers no matter which script set them.
    rig.save(9, "onDeckSelected = print");
    ASSERT_EQ(rig.fire(9), "");
    rig.save(kGlobal, "function onBeat() end function onMeta() end runs = (runs or 0) + 1");
    EXPECT_EQ(rig.lua("type(onBeat)"), "function");
    EXPECT_EQ(rig.lua("onDeckSelected"), "nil");
    EXPECT_EQ(rig.lua("runs"), "1");

    // The save clears onBeat and onMeta before the new text runs, yet leaves other globals alone:
    // runs goes from 1 to 2 instead of failing on nil.
    rig.save(kGlobal, "function onLive() end runs = runs + 1");
    EXPECT_EQ(rig.lua("onBeat"), "nil");
    EXPECT_EQ(rig.lua("onMeta"), "nil");
    EXPECT_EQ(rig.lua("type(onLive)"), "function");
    EXPECT_EQ(rig.lua("runs"), "2");

    // A run that fails keeps what it defined before the error, and the new version.
    rig.save(kGlobal, "function onBeat() end error('half way')");
    EXPECT_EQ(rig.lua("type(onBeat)"), "function");
    EXPECT_EQ(log.count_starting("error Failed to run global script: global.lua:1: half way"), 1U);
    EXPECT_NE(rig.status(kGlobal)->find("half way"), std::string::npos);

    // Deleting resets the handlers too, among them the onBeat left by the failed run, and clears
    // the status.
    rig.remove(kGlobal);
    EXPECT_EQ(rig.lua("onBeat"), "nil");
    EXPECT_EQ(rig.fire(kGlobal), "none");
    EXPECT_EQ(rig.status(kGlobal), std::nullopt);
}

TEST(ScriptManager, LoadAllRunsExtensionsThenTheListedCuesAndTheGlobalScript)
{
    ManagerRig rig;
    write_text(rig.dir.path() / "scripts" / "extensions.lua", "function hello() return 'hi' end");
    // Written behind the manager's back, so the rows are stored but not compiled. The global row
    // calls user.hello(), which works only if the extensions file ran first.
    ASSERT_TRUE(
        write_scripts_sheet(rig.project(), {{3, "three = true"},
                                            {4, "four = true"},
                                            {5, "broken("},
                                            {kGlobal, "greeting = user.hello() function onBeat() end"}}));
    rig.save(7, "seven = true");
    report_script_message(*rig.handle->state, 7, "old line");
    // Replaces the row "three = true" in the sheet, so the reload further down must bring back
    // 'before'.
    rig.save(3, "three = 'before'");
    ASSERT_EQ(rig.lua("onBeat"), "nil");

    // With no ids listed only the global script is loaded. Cues 3 and 7 lose their functions, and
    // the status of cue 7 is cleared with an empty report.
    rig.load_all({});
    EXPECT_EQ(rig.lua("greeting"), "hi");
    EXPECT_EQ(rig.lua("type(onBeat)"), "function");
    EXPECT_EQ(rig.compiled_functions(), 1U);
    EXPECT_EQ(rig.fire(3), "none");
    EXPECT_EQ(rig.status(7), std::nullopt);
    const auto lines = rig.reported_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::pair<std::uint32_t, std::string>{7, ""}),
              lines.end());

    // Listed ids with a row compile; the global id in the list and repeated ids are not compiled twice.
    rig.load_all({4, 3, 5, 99, kGlobal, 4});
    ASSERT_EQ(rig.fire(3), "");
    EXPECT_EQ(rig.lua("three"), "before");
    ASSERT_EQ(rig.fire(4), "");
    EXPECT_EQ(rig.fire(5), "none");
    EXPECT_TRUE(rig.status(5));
    EXPECT_EQ(rig.fire(99), "none");
    EXPECT_EQ(rig.fire(7), "none");
    // Cues 3 and 4 and the global script. Cue 5 does not compile, 99 has no row, and 7 has one but
    // is not listed.
    EXPECT_EQ(rig.handle->engine->hash_by_cue.size(), 3U);
    for (const auto& [hash, count] : rig.handle->engine->use_count_by_hash) {
        // Cue 4 is listed twice and the global id is loaded anyway. Counting either twice would
        // give 2, and the function would then outlive its last user.
        EXPECT_EQ(count, 1U);
    }
}

TEST(ScriptManager, ADamagedProjectFileChangesNothingItCannotReadAndLosesNoBytes)
{
    ManagerRig rig;
    LogCapture log{log::logger("scripting")};
    rig.save(5, "fired = 'v1'");
    rig.save(kGlobal, "function onBeat() end");
    // From here on the project file cannot be read as a spreadsheet, while the engine still holds
    // both compiled scripts.
    write_text(rig.project(), "not a workbook");

    rig.save(5, "fired = 'v2'");
    EXPECT_EQ(log.count_starting("error Failed to save script for cue 5 to " + rig.project().string() +
                                 ": not a readable spreadsheet"),
              1U);
    ASSERT_EQ(rig.fire(5), "");
    // The new text could not be stored, so it is not put to use either: v1 keeps running.
    EXPECT_EQ(rig.lua("fired"), "v1");

    rig.load_all({5});
    EXPECT_EQ(log.count_starting("error Failed to read scripts sheet: "), 1U);
    // The read failed before anything was dropped, so the handlers in place survive the reload.
    EXPECT_EQ(rig.lua("type(onBeat)"), "function");

    // The answer is the same as for a cue without a script; only the log tells the two apart.
    EXPECT_EQ(request_cue_script(rig.commands(), 5), std::nullopt);
    EXPECT_EQ(log.count_starting("error Failed to load script for cue 5: "), 1U);

    // A delete still removes the compiled script.
    rig.remove(5);
    EXPECT_EQ(
        log.count_starting("error Failed to delete script for cue 5 from " + rig.project().string() + ": "),
        1U);
    EXPECT_EQ(rig.fire(5), "none");
    // None of the failed save, load and delete touched the file.
    EXPECT_EQ(read_text(rig.project()), "not a workbook");
}

TEST(ScriptManager, RequestsAnswerTheStoredTextAndTheSyntaxCheck)
{
    ManagerRig rig;
    LogCapture log{log::logger("scripting")};
    // No file, then no row: no text, and no log for the missing file.
    EXPECT_EQ(request_cue_script(rig.commands(), 1), std::nullopt);
    rig.save(1, "a = 1\nb = 2");
    EXPECT_EQ(request_cue_script(rig.commands(), 1), "a = 1\nb = 2");
    EXPECT_EQ(request_cue_script(rig.commands(), 2), std::nullopt);
    // An empty text is stored and compiles to nothing, but reads back as no script.
    rig.save(3, "");
    // "" means that a function exists and ran; a cue without one would give "none".
    EXPECT_EQ(rig.fire(3), "");
    EXPECT_EQ(request_cue_script(rig.commands(), 3), std::nullopt);

    EXPECT_EQ(request_script_validation(rig.commands(), ""), (ValidationResult{true, "Script is valid"}));
    const auto invalid = request_script_validation(rig.commands(), "if then");
    EXPECT_FALSE(invalid.valid);
    EXPECT_EQ(invalid.text.rfind("script:1:", 0), 0U) << invalid.text;
    // Cue 1 and the empty text of cue 3. The texts that were only validated leave no function
    // behind.
    EXPECT_EQ(rig.compiled_functions(), 2U);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ScriptManager, RequestsGiveUpOnAManagerThatIsBusyOrGone)
{
    ManagerRig rig;
    LogCapture log{log::logger("scripting")};
    {
        // The manager waits for the engine lock while saving; the request behind it times out.
        std::unique_lock hold(rig.handle->engine->lock);
        post_cue_script(rig.commands(), 1, "x = 1");
        // The request is queued behind the save, which cannot finish while this test holds the
        // engine lock, so the 50 ms pass without an answer.
        const auto answer = request_script_validation(rig.commands(), "", std::chrono::milliseconds(50));
        EXPECT_EQ(answer, (ValidationResult{false, "Failed to receive validation result"}));
        EXPECT_EQ(request_cue_script(rig.commands(), 1, std::chrono::milliseconds(50)), std::nullopt);
        // One warning for each of the two requests that gave up.
        EXPECT_EQ(log.count_starting("warning No answer from the script manager"), 2U);
    }
    // The lock is free again: the manager finishes the save and gets past the two requests nobody
    // waits for any more, then answers this one.
    rig.settle();
    EXPECT_EQ(rig.fire(1), "");

    (void)rig.commands().post(script_command::Stop{});
    // Commands behind Stop are not carried out. Requests have to return their failure instead of
    // hanging, and plain posts have to do no harm, on repeated tries too.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(request_script_validation(rig.commands(), ""),
                  (ValidationResult{false, "Failed to receive validation result"}));
        EXPECT_EQ(request_cue_script(rig.commands(), 1), std::nullopt);
        post_cue_script(rig.commands(), 2, "y = 1");
        post_load_all_scripts(rig.commands(), {1});
    }
    // The saves for cue 2 came after Stop, so no row was written.
    EXPECT_EQ(read_scripts_sheet(rig.project())->count(2), 0U);
}

// Start-up's engine loads the stored scripts of the cue list's ids once it is built, running the
// extensions file of the configuration directory first.
TEST(ScriptManager, StartUpsEngineLoadsTheListedCuesWithTheExtensionsOfTheConfigDirectory)
{
    TempDir dir;
    write_text(dir.path() / "scripts" / "extensions.lua", "function tag() return 'ext' end");
    const auto project = dir.path() / "project.ods";
    // Four cases in one sheet: 7 is listed and good, 8 is good but not listed, 9 is listed but
    // does not compile, and the global script is loaded without being listed.
    ASSERT_TRUE(write_scripts_sheet(project, {{7, "seven = user.tag()"},
                                              {8, "eight = true"},
                                              {9, "broken("},
                                              {kGlobal, "global_ran = user.tag()"}}));
    LuaEngineInputs inputs;
    inputs.network = std::make_shared<qm::testing::RecordingNetSender>();
    inputs.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    inputs.live = std::make_shared<feed::LiveDeckState>();
    inputs.project_path = project;
    inputs.config_dir = dir.path();

    LuaEngineService service(nullptr);
    ASSERT_TRUE(service.create_lua_engine(inputs, {7, 9}));
    auto& handle = *service.handle();
    // The request queues behind the start-up load, so its answer means that the load is over.
    ASSERT_TRUE(request_script_validation(*handle.commands, "").valid);

    std::string value;
    ASSERT_EQ(qm::test::run_lua(*handle.engine->lua, "return global_ran", &value), "");
    EXPECT_EQ(value, "ext");
    std::shared_lock lock(handle.engine->lock);
    EXPECT_EQ(handle.engine->hash_by_cue.size(), 2U); // cue 7 and the global script
    EXPECT_TRUE(handle.engine->hash_by_cue.contains(7));
    // Released before the next save: the manager needs this lock to itself to store the new
    // function, and the request below would run out of time.
    lock.unlock();
    // Lines reported before a sink exists are kept; the sink gets the later ones.
    EXPECT_NE(handle.state->last_message(9).value_or("").find("cue_9.lua:1:"), std::string::npos);
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    // The vector needs no mutex here: the test reads it only after the answered request, which the
    // manager handles after the save that reports the line.
    service.set_status_sink([&](std::uint32_t id, std::string line) { lines.emplace_back(id, line); });
    post_cue_script(*handle.commands, 9, "nine = true");
    ASSERT_TRUE(request_script_validation(*handle.commands, "").valid);
    // Just the empty report for the repaired cue 9; its earlier failure is not sent again to the
    // new sink.
    EXPECT_EQ(lines, (std::vector<std::pair<std::uint32_t, std::string>>{{9, ""}}));
    // lines was declared after service and so is destroyed before it. Stopping first keeps the
    // sink from being called with a dead reference.
    service.stop();
}

TEST(ScriptManager, ScriptEventsOfTheFirstMomentsWaitForStartUpsLoadOfTheScripts)
{
    TempDir dir;
    const auto project = dir.path() / "project.ods";
    ASSERT_TRUE(write_scripts_sheet(project, {{kGlobal, "function onMeta(deck, title) seen = title end"}}));
    LuaEngineInputs inputs;
    inputs.network = std::make_shared<qm::testing::RecordingNetSender>();
    inputs.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    inputs.live = std::make_shared<feed::LiveDeckState>();
    inputs.project_path = project;
    inputs.config_dir = dir.path();

    LuaEngineService service(nullptr);
    // No cue is listed, so the load consists of the global script that defines onMeta.
    ASSERT_TRUE(service.create_lua_engine(inputs, {}));
    auto& handle = *service.handle();
    {
        // The load waits for the engine lock while the feed's first track arrives: the event must not
        // run before the global script has defined onMeta.
        std::shared_lock hold(handle.engine->lock);
        // A shared hold keeps out the manager's exclusive lock but not other readers. An event
        // thread that did not wait for the load could run now, find no onMeta and consume the
        // event silently.
        ASSERT_FALSE(
            (*handle.events).post(script_event::Global{global_handler_event::Meta{"First", "", ""}, 1}));
        // Leaves an event thread that does not wait enough time to take the event too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string seen;
    // Polls for up to 200 rounds of 10 ms, about 2 seconds, and stops as soon as the handler has
    // run. Until then the script returns "nil".
    for (int i = 0; i < 200 && seen != "First"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(qm::test::run_lua(*handle.engine->lua, "return tostring(seen)", &seen), "");
    }
    EXPECT_EQ(seen, "First");
    service.stop();
}

// The hash is SipHash-1-3 with zero keys over the text and 0xff: Python 3.11's bytes hash with
// PYTHONHASHSEED=0 computes the same function.
TEST(ScriptManager, TheSourceHashMatchesPythonsSipHash13)
{
    // From the empty text to one of 1003 bytes, with bytes above 0x7f and a zero byte. The last
    // one is given its length, since a plain literal would end at the zero.
    const std::vector<std::string> sources = {"", "x", "fired = 'v1'", std::string(1000, 'a') + "\n\xc3\xa9",
                                              std::string("\0\xff", 2)};
    // The texts travel as hex because a program argument cannot contain a zero byte. The seed is
    // set through env, as Python reads it when it starts.
    std::vector<std::string> argv = {
        "env", "PYTHONHASHSEED=0", "/usr/bin/python3", "-c",
        "import sys\nfor a in sys.argv[1:]: print(hash(bytes.fromhex(a) + b'\\xff'))"};
    for (const auto& source : sources) {
        std::string hex;
        // Unsigned, so the byte 0xc3 is written as c3; as a negative char it would not come out as
        // two hex digits.
        for (const unsigned char c : source) {
            hex += fmt::format("{:02x}", c);
        }
        argv.push_back(hex);
    }
    const auto run = qm::test::run_to_end(argv, std::chrono::seconds(30));
    ASSERT_TRUE(run && run->exit_code == 0);
    std::string expected;
    for (const auto& source : sources) {
        // Python keeps -1 for errors and answers -2 in its place.
        auto value = static_cast<std::int64_t>(script_source_hash(source));
        // Python prints its hash as a signed 64-bit number, hence the cast above: a hash with the
        // top bit set has to appear as negative.
        expected += fmt::format("{}\n", value == -1 ? -2 : value);
    }
    EXPECT_EQ(run->output, expected);
    EXPECT_NE(script_source_hash("a"), script_source_hash("b"));
}

} // namespace
} // namespace qm::scripting
