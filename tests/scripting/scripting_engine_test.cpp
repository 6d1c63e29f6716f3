// The engine as a whole: what the build installs, in which order, and the release of the handle.
#include "scripting/scripting_engine.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "scripting/host_test_support.hpp"

#include <gtest/gtest.h>

#include <lua5.4/lua.h>

namespace {

using qm::test::run_lua;

struct EngineRig
{
    // The engine is given the rig's own recorders, so a test can read from the rig what the
    // scripts posted. The rig must therefore be kept for the length of the test.
    qm::scripting::LuaEngineParts parts()
    {
        qm::scripting::LuaEngineParts p;
        p.network = net;
        p.midi = midi;
        p.mediator = mediator;
        p.live = live;
        p.project_path = "/nonexistent/project.ods";
        // A frozen clock keeps the passing of real time out of the results.
        p.lua_options = {qm::test::frozen_clock(), qm::scripting::kLuaMemoryLimit};
        return p;
    }

    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<qm::feed::LiveDeckState> live = std::make_shared<qm::feed::LiveDeckState>();
    std::shared_ptr<qm::test::RecordingMidiOut> midi = std::make_shared<qm::test::RecordingMidiOut>();
};

TEST(ScriptingEngine, BuildsHostFunctionsThenModulesThenExtensions)
{
    EngineRig rig;
    auto parts = rig.parts();
    // The module already sees the host functions; the extensions see the module.
    parts.modules = {{"probe", "{hosts = type(sendOSC) .. type(sendMidiNote)}"}};
    // run_lua gives back an empty string on success and the error text otherwise. A failed ASSERT
    // leaves only this lambda, so the test itself goes on and fails again at the checks on
    // user.seen.
    parts.load_extensions = [](qm::scripting::LuaState& lua) {
        ASSERT_EQ(run_lua(lua, "user = {seen = probe.hosts}"), "");
    };
    // The order can be read from the values: a module run before the host functions would record
    // "nilnil", and an extension run before the module would fail on indexing a nil probe.
    auto handle = qm::scripting::create_lua_engine(std::move(parts));
    ASSERT_TRUE(handle) << handle.error();
    // This reference points into the engine, so it is good only while the handle is held.
    auto& lua = *(*handle)->engine->lua;

    std::string value;
    ASSERT_EQ(
        run_lua(lua,
                "local names = {'setLiveDeck', 'setTimecodeBDeck', 'sendOSC', 'sendOSCDest', 'sendArtnet', "
                "'sendUDP', 'sendSACN', 'sendSACNFrame', 'setSACNDestination', 'stopSACN', 'sendMidiCC', "
                "'sendMidiNote'} local n = 0 for _, name in ipairs(names) do "
                "if type(_G[name]) == 'function' then n = n + 1 end end return n .. ' ' .. user.seen",
                &value),
        "");
    // All 12 names are functions, followed by the two type names that the module joined while it
    // was being loaded.
    EXPECT_EQ(value, "12 functionfunction");

    // The handle's flag is the one setLiveDeck reads.
    (*handle)->in_deck_selected->store(true);
    // With the flag set the call fails with an error text, here a non-empty result of run_lua.
    EXPECT_NE(run_lua(lua, "setLiveDeck(1)").find("it would loop"), std::string::npos);
    (*handle)->in_deck_selected->store(false);
    EXPECT_EQ(run_lua(lua, "setLiveDeck(1) sendOSC('/a')"), "");
    // One post on each side, although setLiveDeck was called twice: the refused call posted
    // nothing.
    EXPECT_EQ(rig.mediator->posted().size(), 1U);
    EXPECT_EQ(rig.net->posted().size(), 1U);
}

TEST(ScriptingEngine, ReleasingTheHandleStopsBothThreadsAfterWhatWasQueued)
{
    EngineRig rig;
    auto handle = qm::scripting::create_lua_engine(rig.parts());
    ASSERT_TRUE(handle) << handle.error();
    // The queues are held separately so that they can still be asked after the handle is gone.
    auto events = (*handle)->events;
    auto commands = (*handle)->commands;
    for (std::uint32_t id = 0; id < 100; ++id) {
        // A post that was accepted converts to false; a true result, as after the release below,
        // is a refusal.
        EXPECT_FALSE(events->post(qm::script_event::CueFired{id}));
        EXPECT_FALSE(commands->post(qm::script_command::DeleteCueScript{id}));
    }
    // A weak pointer watches the engine without keeping it alive; a shared one would make the
    // expired check below fail.
    std::weak_ptr<qm::scripting::ScriptingEngine> engine = (*handle)->engine;
    // Assigning an error destroys the handle stored in the result, and that is what starts the
    // shutdown, with up to 100 entries still waiting in each queue.
    handle = qm::make_error("released");

    // Both threads have ended: their queues refuse, and nothing holds the engine any more.
    EXPECT_TRUE(events->post(qm::script_event::CueFired{1}));
    EXPECT_TRUE(commands->post(qm::script_command::LoadAll{}));
    EXPECT_TRUE(engine.expired());
}

} // namespace
