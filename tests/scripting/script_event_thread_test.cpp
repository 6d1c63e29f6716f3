// The script event thread: the four global handlers and the cue scripts, run in posting order with the
// log and status lines of a failure, the deck-selection flag and the per-call budget.
#include "scripting/scripting_engine.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "logging/log.hpp"
#include "scripting/host_test_support.hpp"
#include "scripting/hostile_scripts.hpp"
#include "scripting/script_event_channel.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

namespace {

using qm::test::run_lua;
namespace ge = qm::global_handler_event;
namespace se = qm::script_event;

// Each test hands a batch of events to the script event loop, which EventThreadRig runs on the
// test's own thread up to a closing Stop, and then reads the Lua globals, the log, the status
// lines and the recorded senders. Handlers and cue scripts must be in place before the batch,
// because the loop finds them by global name or through the engine's maps. Engine, log, script
// state and deck-selection flag carry over between batches of one rig. The final test instead
// posts to the handle's own queue and lets the release of the handle drain it. kGlobal, the
// largest 32-bit value, is the id that handler failures are reported under.
constexpr std::uint32_t kGlobal = 4294967295U;

// An engine whose event thread the test runs itself, on its own queue, so each batch of events is
// handled to the end before the test reads what happened.
class EventThreadRig
{
  public:
    // With the default clock no budget ever runs out; only the tests about budgets pass in a clock
    // that moves.
    explicit EventThreadRig(
        std::shared_ptr<const qm::scripting::BudgetClock> clock = qm::test::frozen_clock())
    {
        auto configuration = live->configuration();
        configuration.deck_count = 6;
        live->publish_configuration(configuration);
        qm::scripting::LuaEngineParts parts;
        parts.network = net;
        parts.mediator = mediator;
        parts.live = live;
        // Nothing is saved or loaded through the project file here: scripts enter by run_lua or
        // set_cue_script.
        parts.project_path = "/nonexistent/project.ods";
        parts.lua_options = {std::move(clock), qm::scripting::kLuaMemoryLimit};
        auto made = qm::scripting::create_lua_engine(std::move(parts));
        EXPECT_TRUE(made) << made.error();
        handle = std::move(made).value();
    }

    qm::scripting::LuaState& lua() { return *handle->engine->lua; }

    // Handles the events, then Stop, on this thread.
    void handle_events(const std::vector<qm::ScriptEvent>& events)
    {
        // A queue of its own for each call, apart from handle->events, so the engine's own event
        // thread cannot take any of these events.
        qm::scripting::ScriptEventQueue queue;
        for (const auto& event : events) {
            // A result that tests false means the queue took the event.
            EXPECT_FALSE(queue.post(event));
        }
        // Stop goes in last: the loop works through the queue in order and returns here, after
        // everything before it has been handled.
        EXPECT_FALSE(queue.post(se::Stop{}));
        qm::scripting::run_script_event_thread(queue, handle->engine, state, handle->in_deck_selected);
    }

    // Compiles the source as the script of the cue, as the script manager would.
    void set_cue_script(std::uint32_t cue_id, const std::string& source)
    {
        auto& engine = *handle->engine;
        const auto held = engine.lua->lock();
        // A successful load leaves the compiled chunk on the Lua stack, and luaL_ref pops it into
        // the registry. The lock spans both, so no other user of the state can push or pop in
        // between.
        ASSERT_TRUE(engine.lua->load(source, "cue"));
        const int function = luaL_ref(engine.lua->raw(), LUA_REGISTRYINDEX);
        // A made-up hash that differs for each cue, so two cues never share a function here: cue 7
        // gets 1007. The sum is done in 32 bits, and cue 4000000000 gives 4000001000, still below
        // the wrap at 4294967296.
        const std::uint64_t hash = 1000U + cue_id;
        engine.functions_by_hash[hash] = function;
        engine.hash_by_cue[cue_id] = hash;
    }

    // Evaluates the expression on the rig's state. An expression that fails is recorded as a
    // failed expectation and yields an empty string. Callers wrap booleans in tostring, since
    // run_lua would give "(boolean)" for a plain true.
    std::string lua_value(const std::string& expression)
    {
        std::string value;
        EXPECT_EQ(run_lua(lua(), "return " + expression, &value), "");
        return value;
    }

    // Keeps the captured lines that start with the level "error ", in the order they were logged.
    // The log is not emptied between batches, so counts add up over a test.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.rfind("error ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Declared first and so destroyed last: the capture is still in place while the handle below
    // is released.
    qm::test::LogCapture log{{qm::log::logger("scripting")}};
    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<qm::feed::LiveDeckState> live = std::make_shared<qm::feed::LiveDeckState>();
    // The loop gets this state rather than the handle's own, so failures from handle_events are
    // looked up here.
    std::shared_ptr<qm::scripting::ScriptState> state = std::make_shared<qm::scripting::ScriptState>();
    std::shared_ptr<qm::scripting::ScriptingHandle> handle;
};

// The number after a payload is the deck. onMeta gets it as 2 and onDeckSelected as 4, while
// onLive is called with the flag alone.
const std::vector<qm::ScriptEvent> kOneOfEach = {
    se::Global{ge::Meta{"Title", "Artist", "Album"}, 2}, se::Global{ge::Beat{128.0, 3}, 1},
    se::Global{ge::Live{true}, 0}, se::Global{ge::DeckSelected{}, 4}, se::CueFired{7}};

TEST(ScriptEventThread, WithoutHandlersOrCueScriptsEveryEventIsConsumedSilently)
{
    EventThreadRig rig;
    rig.handle_events(kOneOfEach);
    // This covers lines of every level, not just errors: a missing handler and cue 7 without a
    // script are both normal.
    EXPECT_TRUE(rig.log.lines().empty());
    EXPECT_FALSE(rig.state->last_message(kGlobal));
    EXPECT_FALSE(rig.state->last_message(7));
}

TEST(ScriptEventThread, HandlersGetOnScreenDecksAndTypedArgumentsInPostingOrder)
{
    EventThreadRig rig;
    // note() records each argument as type:value. math.type tells integer from float and gives nil
    // for anything that is not a number, where type() takes over. So the deck shows as integer:2
    // and the tempo as float:128.0.
    ASSERT_EQ(run_lua(rig.lua(), R"(
        seen = {}
        local function note(...)
          local parts = {}
          for i = 1, select('#', ...) do
            local v = select(i, ...)
            parts[#parts + 1] = (math.type(v) or type(v)) .. ':' .. tostring(v)
          end
          seen[#seen + 1] = table.concat(parts, ',')
        end
        function onMeta(...) note('meta', ...) end
        function onBeat(...) note('beat', ...) end
        function onLive(...) note('live', ...) end
        function onDeckSelected(...) note('selected', ...) end
    )"),
              "");
    rig.set_cue_script(7, "seen[#seen + 1] = 'cue:' .. select('#', ...)");
    auto events = kOneOfEach;
    events.push_back(se::Global{ge::Live{false}, 0});
    events.push_back(se::Global{ge::DeckSelected{}, 0}); // the live deck cleared
    rig.handle_events(events);

    // Handler arguments do not follow the order of the payload: Beat{128.0, 3} on deck 1 arrives
    // as 1, 3, 128.0. "cue:0" shows that a cue script is called with no arguments.
    EXPECT_EQ(rig.lua_value("table.concat(seen, ' | ')"),
              "string:meta,integer:2,string:Title,string:Artist,string:Album | "
              "string:beat,integer:1,integer:3,float:128.0 | string:live,boolean:true | "
              "string:selected,integer:4 | cue:0 | string:live,boolean:false | string:selected,integer:0");
    EXPECT_TRUE(rig.errors().empty());
}

TEST(ScriptEventThread, HandlersAreLookedUpAfreshForEveryEvent)
{
    EventThreadRig rig;
    ASSERT_EQ(run_lua(rig.lua(), "beats = 0 function onBeat() beats = beats + 1 end"), "");
    // A cue script replaces the handler, a later one removes it.
    rig.set_cue_script(1, "function onBeat() beats = beats + 10 end");
    rig.set_cue_script(2, "onBeat = nil");
    const qm::ScriptEvent beat = se::Global{ge::Beat{120.0, 1}, 1};
    // The first beat adds 1, cue 1 swaps the handler, the second beat adds 10, and cue 2 removes
    // it, so the last two beats add nothing: 11 in all. A handler remembered from the start would
    // give 4.
    rig.handle_events({beat, se::CueFired{1}, beat, se::CueFired{2}, beat, beat});
    EXPECT_EQ(rig.lua_value("beats"), "11");
    EXPECT_TRUE(rig.log.lines().empty());
}

TEST(ScriptEventThread, AHandlerThatIsNoFunctionOrFailsIsLoggedReportedAndTheNextEventRuns)
{
    EventThreadRig rig;
    ASSERT_EQ(run_lua(rig.lua(), "onBeat = 'not a function' "
                                 "function onMeta(deck, title) error('bad meta ' .. title) end "
                                 "function onLive(live) after = live end"),
              "");
    rig.handle_events({se::Global{ge::Beat{120.0, 2}, 1}, se::Global{ge::Meta{"T", "", ""}, 1},
                       se::Global{ge::Live{true}, 0}});

    const auto errors = rig.errors();
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(
        errors[0].rfind("error Lua error in global onBeat(): error converting Lua string to function", 0), 0U)
        << errors[0];
    // "test" is the chunk name that run_lua compiles under, which is how the message leads back to
    // the script's line.
    EXPECT_EQ(errors[1].rfind("error Lua error in global onMeta(): test:1: bad meta T", 0), 0U) << errors[1];
    EXPECT_NE(errors[1].find("stack traceback:"), std::string::npos);
    // The status line is the last failure, under the global script's id.
    const auto status = rig.state->last_message(kGlobal);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("] in onMeta(): test:1: bad meta T"), std::string::npos) << *status;
    EXPECT_EQ(rig.lua_value("tostring(after)"), "true");
    EXPECT_EQ(rig.lua_value("type(onBeat)"), "string"); // the global keeps its value
}

TEST(ScriptEventThread, SetLiveDeckIsRefusedOnlyInsideOnDeckSelected)
{
    EventThreadRig rig;
    ASSERT_EQ(run_lua(rig.lua(), "function onDeckSelected(deck) setLiveDeck(deck) end "
                                 "function onBeat(deck) setLiveDeck(5) end"),
              "");
    // Both handlers call setLiveDeck in one batch, so the flag has to be down again by the time
    // onBeat runs.
    rig.handle_events({se::Global{ge::DeckSelected{}, 2}, se::Global{ge::Beat{120.0, 1}, 1}});

    const auto errors = rig.errors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].rfind("error Lua error in global onDeckSelected(): ", 0), 0U) << errors[0];
    EXPECT_NE(errors[0].find("it would loop"), std::string::npos);
    EXPECT_FALSE(rig.handle->in_deck_selected->load());
    // Only onBeat's call went out.
    const auto posted = rig.mediator->posted();
    // The refused call must not have posted anything. The list was copied before the
    // setLiveDeck(3) below, which therefore does not count.
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(std::get<qm::mediator_message::Numeric>(posted[0]).value, 5.0);
    // And from a script run outside any handler.
    EXPECT_EQ(run_lua(rig.lua(), "setLiveDeck(3)"), "");
}

// The flag must also come down on the paths where no Lua function is called, or every later
// setLiveDeck would be refused.
TEST(ScriptEventThread, TheFlagIsClearedWhenOnDeckSelectedIsNoFunctionOrMissing)
{
    EventThreadRig rig;
    ASSERT_EQ(run_lua(rig.lua(), "onDeckSelected = 42"), "");
    rig.handle_events({se::Global{ge::DeckSelected{}, 1}});
    EXPECT_FALSE(rig.handle->in_deck_selected->load());
    ASSERT_EQ(rig.errors().size(), 1U);
    EXPECT_NE(rig.errors()[0].find("error converting Lua number to function"), std::string::npos);

    ASSERT_EQ(run_lua(rig.lua(), "onDeckSelected = nil"), "");
    rig.handle_events({se::Global{ge::DeckSelected{}, 1}});
    EXPECT_FALSE(rig.handle->in_deck_selected->load());
    // Still the one error of the first batch: a missing handler adds none.
    EXPECT_EQ(rig.errors().size(), 1U);
}

TEST(ScriptEventThread, AFailingCueScriptIsLoggedAndReportedUnderItsId)
{
    EventThreadRig rig;
    // Above 2147483647 on purpose: handled as a signed 32-bit number, this id would show up as
    // -294967296 in the log line.
    constexpr std::uint32_t kCue = 4000000000U;
    rig.set_cue_script(kCue, "error('cue broke')");
    rig.set_cue_script(5, "ran = true");
    // Cue 6 has no script and must pass without a line, next to one that fails and one that runs.
    rig.handle_events({se::CueFired{kCue}, se::CueFired{5}, se::CueFired{6}});

    const auto errors = rig.errors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].rfind("error Lua error (cue 4000000000): cue:1: cue broke", 0), 0U) << errors[0];
    const auto status = rig.state->last_message(kCue);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("] cue:1: cue broke"), std::string::npos) << *status;
    EXPECT_FALSE(rig.state->last_message(kGlobal));
    EXPECT_EQ(rig.lua_value("tostring(ran)"), "true");
}

TEST(ScriptEventThread, AnEndlessHandlerIsStoppedByItsBudgetAndTheNextEventRuns)
{
    // Every clock read is 10 ms on: the 250 ms budget runs out after some 25 checks.
    EventThreadRig rig(std::make_shared<qm::test::SteppingBudgetClock>(std::chrono::milliseconds(10)));
    ASSERT_EQ(run_lua(rig.lua(),
                      "function onBeat() while true do end end "
                      "function onLive(live) after = live end",
                      nullptr, qm::scripting::kLoadBudget),
              "");
    rig.handle_events({se::Global{ge::Beat{120.0, 1}, 1}, se::Global{ge::Live{true}, 0}});

    const auto errors = rig.errors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].rfind("error Lua error in global onBeat(): ", 0), 0U);
    EXPECT_NE(errors[0].find("exceeded its time budget (250 ms)"), std::string::npos) << errors[0];
    // onLive ran on the same moving clock, so the time onBeat used up was not charged to it.
    EXPECT_EQ(rig.lua_value("tostring(after)"), "true");
}

TEST(ScriptEventThread, HostileCueScriptsAndHandlersEndAndTheNextScriptsRun)
{
    for (const auto& script : qm::test::hostile_scripts()) {
        // Frozen while the global script sets up; then every read is 10 ms on, so each call's 250 ms
        // budget is spent after 25 checks however fast the machine is.
        auto clock = std::make_shared<qm::test::SteppingBudgetClock>(std::chrono::milliseconds(0));
        EventThreadRig rig(clock);
        // An empty setup text means that the script needs no preparation.
        if (*script.setup != '\0') {
            ASSERT_EQ(run_lua(rig.lua(), script.setup, nullptr, qm::scripting::kLoadBudget), "")
                << script.name;
        }
        // The hostile source becomes the body of onBeat. The newline before "end" matters: if the
        // source finished in a line comment, "end" would be swallowed by it.
        ASSERT_EQ(run_lua(rig.lua(),
                          std::string("function onBeat() ") + script.source +
                              "\nend after = 0 function onLive() after = after + 1 end",
                          nullptr, qm::scripting::kLoadBudget),
                  "")
            << script.name;
        rig.set_cue_script(1, script.source);
        rig.set_cue_script(2, "after = after + 10");
        clock->set_step(std::chrono::milliseconds(10));
        rig.handle_events({se::CueFired{1}, se::Global{ge::Beat{120.0, 1}, 1}, se::CueFired{2},
                           se::Global{ge::Live{true}, 0}});
        // Frozen again, so that reading the result below cannot run out of budget.
        clock->set_step(std::chrono::milliseconds(0));

        // Each failure is the script's own: the budget's, the memory cap's or the size's error.
        const auto errors = rig.errors();
        // The source runs twice, as cue 1 and as onBeat, hence two errors at most. Fewer is fine,
        // as a script may also end without one.
        EXPECT_LE(errors.size(), 2U) << script.name;
        for (const auto& error : errors) {
            EXPECT_TRUE(qm::test::hostile_outcome_allowed(script.expected, error, ""))
                << script.name << ": " << error;
        }
        // Cue 2 adds 10 and onLive adds 1, so 11 means that both ran exactly once after the
        // hostile calls.
        EXPECT_EQ(rig.lua_value("after"), "11") << script.name;
    }
}

TEST(ScriptEventThread, EverythingPostedBeforeTheHandleIsReleasedIsHandled)
{
    EventThreadRig rig;
    ASSERT_EQ(run_lua(rig.lua(), "beats = 0 function onBeat() beats = beats + 1 end"), "");
    // This posts to the handle's own queue, which the engine's event thread reads while the loop
    // is still posting.
    qm::scripting::ScriptEventChannel channel(rig.handle->events);
    for (int i = 0; i < 500; ++i) {
        channel.post_beat(120.0, static_cast<std::uint8_t>(i % 4 + 1), 1);
    }
    // Keeps the engine and its Lua state alive past the handle, so the counter can still be read.
    auto engine = rig.handle->engine;
    // Returns only once the thread has worked off the queue and ended, so the count needs no
    // waiting.
    rig.handle.reset();
    // The thread has ended: a late post is dropped without a word.
    channel.post_live(true);
    std::string value;
    EXPECT_EQ(run_lua(*engine->lua, "return beats", &value), "");
    EXPECT_EQ(value, "500");
}

} // namespace
