// The carried modules resolume, disguise and ma as the engine installs them: their fields at load and
// the table of edge cases in module_cases.lua (which also runs under the stock lua5.4).
#include "scripting/builtin_modules.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "scripting/host_test_support.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <lua5.4/lua.h>

#include <fstream>
#include <sstream>

namespace {

using qm::test::run_lua;

// Builds a whole engine, not a bare Lua state, so the modules are present as the engine installs
// them. Tests hold the returned handle for as long as they use its Lua state by reference.
std::shared_ptr<qm::scripting::ScriptingHandle> engine_with_modules()
{
    qm::scripting::LuaEngineParts parts;
    parts.network = std::make_shared<qm::testing::RecordingNetSender>();
    parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    parts.live = std::make_shared<qm::feed::LiveDeckState>();
    parts.lua_options = {qm::test::frozen_clock(), qm::scripting::kLuaMemoryLimit};
    parts.modules = qm::scripting::builtin_lua_modules();
    auto handle = qm::scripting::create_lua_engine(std::move(parts));
    // ASSERT_TRUE returns no value, so it cannot be used in a function that has to return one.
    EXPECT_TRUE(handle) << handle.error();
    return std::move(handle).value();
}

TEST(BuiltinModules, EachIsInstalledWithItsTargetFieldsAndNoValidators)
{
    auto handle = engine_with_modules();
    std::string value;
    // Returns, for each module, its fields that are not functions and then the number of
    // functions. Names are sorted because pairs() has no fixed order. An added or lost member
    // changes the text; disguise has no plain fields, which leaves two spaces after the bar.
    ASSERT_EQ(run_lua(*handle->engine->lua, R"(
        local function fields(t)
          local names = {}
          for k, v in pairs(t) do
            if type(v) ~= 'function' then names[#names + 1] = k .. '=' .. tostring(v) end
          end
          table.sort(names)
          return table.concat(names, ',')
        end
        local function functions(t)
          local n = 0
          for _, v in pairs(t) do if type(v) == 'function' then n = n + 1 end end
          return n
        end
        return fields(resolume) .. ' ' .. functions(resolume) .. ' | ' .. fields(disguise) .. ' '
          .. functions(disguise) .. ' | ' .. fields(ma) .. ' ' .. functions(ma))",
                      &value),
              "");
    EXPECT_EQ(value, "host=127.0.0.1,port=7000 13 |  20 | address=/gma3/cmd 12");
}

TEST(BuiltinModules, TheEdgeCaseTablePassesInTheEngine)
{
    auto handle = engine_with_modules();
    auto& lua = *handle->engine->lua;
    std::ifstream file((qm::test::source_dir() / "tests/scripting/lua/module_cases.lua").string());
    std::stringstream source;
    source << file.rdbuf();
    // A file that cannot be opened leaves the text empty, so a wrong path stops the test here.
    ASSERT_FALSE(source.str().empty());
    {
        // The chunk leaves one value on the Lua stack, the function that runs the cases, and
        // lua_setglobal pops it. The lock covers both steps and is released before run_lua.
        const auto held = lua.lock();
        auto loaded = lua.run(source.str(), "module_cases", 1, qm::scripting::kLoadBudget);
        ASSERT_TRUE(loaded) << loaded.error();
        lua_setglobal(lua.raw(), "run_module_cases");
    }
    std::string failures;
    // The first comparison shows that the script ran without an error; the joined list is empty
    // only if no case reported a failure.
    ASSERT_EQ(
        run_lua(lua, "return table.concat(run_module_cases(), '\\n')", &failures, qm::scripting::kLoadBudget),
        "");
    EXPECT_EQ(failures, "");
}

TEST(BuiltinModules, HeaderCommentsTellTheUserWhereToSwitchOnOsc)
{
    EXPECT_NE(qm::scripting::resolume_lua().find("Preferences > OSC > OSC Input"), std::string_view::npos);
    EXPECT_NE(qm::scripting::disguise_lua().find("Transport Manager > OSC"), std::string_view::npos);
    EXPECT_NE(qm::scripting::ma_lua().find("Menu > In & Out > OSC"), std::string_view::npos);
    for (const auto source :
         {qm::scripting::resolume_lua(), qm::scripting::disguise_lua(), qm::scripting::ma_lua()}) {
        // With position 0, rfind tests the start alone: each source must open with a block
        // comment.
        EXPECT_EQ(source.rfind("--[[", 0), 0U);
    }
}

} // namespace
