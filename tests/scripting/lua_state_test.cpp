// The Lua state's sandbox, time budget and memory cap, and the built-in modules' installation.
#include "scripting/lua_state.hpp"
#include "scripting/scripting_engine.hpp"

#include "scripting/lua_test_support.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <vector>

namespace {

using qm::scripting::LuaState;
using qm::test::run_lua;
using namespace std::chrono_literals;

// Prints, for each name that must not exist, whether it does.
constexpr const char* kRemovedProbe =
    "local names = {'io', 'os', 'package', 'debug', 'require', 'dofile', 'loadfile'}\n"
    "local found = {}\n"
    "for _, name in ipairs(names) do if _G[name] ~= nil then found[#found + 1] = name end end\n"
    "return table.concat(found, ',')";

// Every test gets a state of its own. The default clock suits tests that are not about time; the
// budget tests pass a stepping clock, whose reads move it on.
std::shared_ptr<LuaState>
make_state(std::shared_ptr<const qm::scripting::BudgetClock> clock = qm::test::frozen_clock())
{
    auto state = LuaState::create({std::move(clock), qm::scripting::kLuaMemoryLimit});
    EXPECT_TRUE(state) << state.error();
    return std::move(state).value();
}

// The same probe runs in both interpreters. It ends in a return statement, so for the command line
// it is wrapped in a function whose result is printed, which adds the newline expected below.
TEST(LuaSandbox, RemovedNamesAreNilHereButPresentInTheStandAloneInterpreter)
{
    auto lua = make_state();
    std::string found;
    ASSERT_EQ(run_lua(*lua, kRemovedProbe, &found), "");
    EXPECT_EQ(found, "");

    // The probe is sound: Debian's interpreter with its full libraries finds every name.
    const auto run = qm::test::run_to_end(
        {"lua5.4", "-e", std::string("print((function() ") + kRemovedProbe + " end)())"});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->output, "io,os,package,debug,require,dofile,loadfile\n");
}

TEST(LuaSandbox, TheSixLibrariesWork)
{
    auto lua = make_state();
    // Each script returns one value that is compared as text. The coroutine around xpcall shows
    // that a yield may cross it: the first call gives 1, the second resumes with 40, which becomes
    // 41, and 1 + 41 is 42. The last case pins the refusal of a __gc field, raised by setmetatable
    // and caught by pcall.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"return type(print) .. type(pcall) .. type(setmetatable)", "functionfunctionfunction"},
        {"local co = coroutine.wrap(function() coroutine.yield(1) return 2 end) return co() + co()", "3"},
        {"local t = {3, 1, 2} table.sort(t) return table.concat(t, ',')", "1,2,3"},
        {"return string.format('%05.1f', 2.5) .. ('x'):rep(2)", "002.5xx"},
        {"return utf8.len('\xc3\xa9t\xc3\xa9') .. utf8.char(233)", "3\xc3\xa9"},
        {"return math.floor(math.pi * 100) .. math.type(1) .. math.maxinteger",
         "314integer9223372036854775807"},
        {"return load('return 40 + 2')()", "42"},
        {"return load('return x', 'chunk', 't', {x = 7})()", "7"},
        {"return select(2, xpcall(error, function(m) return 'handled ' .. m end, 'x'))", "handled x"},
        {"local co = coroutine.wrap(function() return select(2, xpcall(function() return coroutine.yield(1) "
         "+ 1 "
         "end, print)) end) return co() + co(40)",
         "42"},
        {"return getmetatable(setmetatable({}, {__index = {a = 1}})).__index.a", "1"},
        {"return select(2, pcall(setmetatable, {}, {__gc = print}))",
         "__gc metamethods are not available to scripts"},
    };
    // One state serves all cases, so they must leave nothing behind that a later one would trip
    // over.
    for (const auto& [source, expected] : cases) {
        std::string value;
        EXPECT_EQ(run_lua(*lua, source, &value), "") << source;
        EXPECT_EQ(value, expected) << source;
    }
}

TEST(LuaSandbox, LoadRefusesBinaryChunksInEveryMode)
{
    auto lua = make_state();
    // Stock Lua would accept the dumped function under each of these modes, nil meaning both
    // kinds. The expected message names mode 't' every time, so the script's own mode does not
    // widen what is loaded.
    for (const std::string mode : {"nil", "'b'", "'bt'"}) {
        std::string value;
        const std::string source = "local f, err = load(string.dump(function() return 1 end), 'dumped', " +
                                   mode + ") return tostring(f) .. ' ' .. tostring(err)";
        ASSERT_EQ(run_lua(*lua, source, &value), "") << mode;
        EXPECT_EQ(value, "nil attempt to load a binary chunk (mode is 't')") << mode;
    }
    // The escape byte followed by Lua is the signature of a precompiled chunk. Here it arrives as
    // the script itself and not through the load function, and must be refused as well.
    EXPECT_NE(run_lua(*lua, "\x1bLua", nullptr).find("binary chunk"), std::string::npos);
}

// The codeset of the calling thread's locale, as Lua sees it.
int thread_codeset(lua_State* L)
{
    // nl_langinfo reads the locale of the calling thread at this moment, and lua_pushstring makes
    // Lua's own copy of the result. The return value tells Lua that one result is on the stack.
    lua_pushstring(L, nl_langinfo(CODESET));
    return 1;
}

TEST(LuaSandbox, LuaRunsInTheCLocaleAndTheCallersLocaleComesBack)
{
    const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // uselocale changes this thread only and returns the previous locale, which is kept for the
    // end of the test.
    const locale_t before = uselocale(utf8);
    auto lua = make_state();
    {
        // The lock covers the direct use of the raw state and is released at the end of this
        // block, before run_lua is called.
        const auto held = lua->lock();
        lua_register(lua->raw(), "thread_codeset", thread_codeset);
    }
    std::string value;
    EXPECT_EQ(run_lua(*lua, "return thread_codeset() .. ' ' .. tostring(1.5) .. ' ' .. tostring('b' < 'B')",
                      &value),
              "");
    // ANSI_X3.4-1968 is glibc's name for the C locale's codeset. The last word is false because b
    // is byte 98 and B is byte 66.
    EXPECT_EQ(value, "ANSI_X3.4-1968 1.5 false");
    // After the call the thread must see UTF-8 again, as the caller had set it.
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    // The old locale goes back first, since freeing a locale that is still the thread's current
    // one is undefined.
    uselocale(before);
    freelocale(utf8);
}

TEST(LuaBudget, RunawayScriptsEndWithTheBudgetErrorAndTheStateGoesOn)
{
    // The scripts try to outlive the error: by catching it, looping in a message handler, running
    // in a coroutine or looping in a __close method. Those returning 'escaped' would show a
    // swallowed error through their value.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"endless loop", "while true do end"},
        {"endless coroutine", "local co = coroutine.wrap(function() while true do end end) co()"},
        {"coroutine error swallowed",
         "local ok = coroutine.resume(coroutine.create(function() while true do end end)) return 'escaped'"},
        {"pcall loop", "while true do pcall(function() while true do end end) end"},
        {"pcall swallowed", "pcall(function() while true do end end) return 'escaped'"},
        {"xpcall handler loops",
         "while true do xpcall(function() while true do end end, function() while true do end end) end"},
        {"error in __close",
         "do local x <close> = setmetatable({}, {__close = function() while true do end end}) "
         "while true do end end"},
    };
    for (const auto& [name, source] : cases) {
        // A fresh clock for each case keeps the read count below its own. With 1 ms a read, the
        // 250 ms budget is spent after about 250 reads, whatever the speed of the machine.
        auto clock = std::make_shared<qm::test::SteppingBudgetClock>(1ms);
        auto lua = make_state(clock);
        std::string value;
        const std::string error = run_lua(*lua, source, &value);
        EXPECT_NE(error.find("script exceeded its time budget (250 ms)"), std::string::npos)
            << name << ": " << error;
        // The value stays empty, so the error has ended the whole call and not just the function
        // inside pcall or the coroutine.
        EXPECT_EQ(value, "") << name;
        // Well past the deadline, but far from endless.
        EXPECT_LT(clock->reads(), 10000) << name;

        // The next call has a budget of its own, and a coroutine left over runs at full speed again.
        EXPECT_EQ(run_lua(*lua, "local n = 0 for i = 1, 100000 do n = n + i end return n", &value), "")
            << name;
        // The sum is 100000 * 100001 / 2. The clock still steps 1 ms a read, so were it read at
        // each instruction, this loop would overrun its 250 ms too.
        EXPECT_EQ(value, "5000050000") << name;
    }
}

TEST(LuaBudget, TheLoadBudgetIsLongerAndNamedInTheError)
{
    // At 10 ms a read, about 200 reads reach the 2000 ms of the load budget; the error must name
    // that figure and not the 250 ms of an ordinary call.
    auto lua = make_state(std::make_shared<qm::test::SteppingBudgetClock>(10ms));
    EXPECT_NE(run_lua(*lua, "while true do end", nullptr, qm::scripting::kLoadBudget)
                  .find("script exceeded its time budget (2000 ms)"),
              std::string::npos);
}

TEST(LuaMemory, AllocatingPastTheCapFailsAndTheStateGoesOn)
{
    auto lua = make_state();
    std::string value;
    // The table keeps every string reachable, so the collector cannot help and the cap must end
    // the loop.
    const std::string error =
        run_lua(*lua, "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 4096) .. i end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    // The cap bounds the count itself: a refused allocation must not be added to it.
    EXPECT_LE(lua->memory_in_use(), qm::scripting::kLuaMemoryLimit);

    // Caught inside the script too, and what it held is given back.
    ASSERT_EQ(run_lua(*lua,
                      "local ok, err = pcall(function() return string.rep('x', 128 * 1024 * 1024) end) "
                      "collectgarbage() return tostring(ok) .. ' ' .. err",
                      &value),
              "");
    EXPECT_EQ(value, "false not enough memory");
    // The first script's table was held only by a local, so the full collection in the second
    // script frees it as well; under 1 MiB is left.
    EXPECT_LT(lua->memory_in_use(), 1024 * 1024);
}

TEST(BuiltinModules, AFailingModuleIsLoggedAndTheOthersAreInstalled)
{
    // The capture has to exist before the modules are installed, or the failure's line would be
    // missed.
    qm::test::LogCapture log({qm::log::logger("scripting")});
    auto lua = make_state();
    // The first source is a bare table constructor, the third a chunk with its own return: both
    // forms must work. The failing one stands between them, so the third shows that installation
    // goes on.
    qm::scripting::install_builtin_modules(*lua, {{"first", "{answer = 41 + 1}"},
                                                  {"second", "error('broken on purpose')"},
                                                  {"third", "local m = {}\nm.name = 'third'\nreturn m"}});
    std::string value;
    // tostring is needed around second, because concatenating nil would itself raise an error.
    ASSERT_EQ(run_lua(*lua, "return first.answer .. ' ' .. tostring(second) .. ' ' .. third.name", &value),
              "");
    EXPECT_EQ(value, "42 nil third");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1U);
    // rfind with position 0 matches only at the start, so this is a prefix test, and the line may
    // go on after the message.
    EXPECT_EQ(lines[0].rfind(
                  "error Failed to load the bundled second extension: second.lua:1: broken on purpose", 0),
              0U)
        << lines[0];
}

} // namespace
