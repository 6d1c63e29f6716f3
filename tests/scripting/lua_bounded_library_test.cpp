// The library functions the sandbox replaces: their results against lua5.4's on ordinary calls, and the
// hostile scripts, each ending with the budget's or the memory cap's error soon after its budget.
#include "scripting/lua_state.hpp"

#include "scripting/hostile_scripts.hpp"
#include "scripting/lua_test_support.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qm::scripting::LuaState;
using qm::test::run_lua;
using namespace std::chrono_literals;

std::shared_ptr<LuaState> make_state(std::shared_ptr<const qm::scripting::BudgetClock> clock)
{
    auto state = LuaState::create({std::move(clock), qm::scripting::kLuaMemoryLimit});
    EXPECT_TRUE(state) << state.error();
    return std::move(state).value();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(LuaLibrary, ReplacedFunctionsGiveWhatLua54Gives)
{
    const auto path = qm::test::source_dir() / "tests" / "scripting" / "lua" / "library_cases.lua";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Both run the chunk under the same name, so that positions in error messages agree.
    constexpr const char* kChunkName = "library_cases.lua";

    auto lua = make_state(qm::test::frozen_clock());
    std::string ours;
    {
        const auto held = lua->lock();
        auto ran = lua->run(source, kChunkName, 1, qm::scripting::kLoadBudget);
        ASSERT_TRUE(ran) << ran.error();
        std::size_t size = 0;
        const char* text = lua_tolstring(lua->raw(), -1, &size);
        ASSERT_NE(text, nullptr);
        ours.assign(text, size);
        lua_pop(lua->raw(), 1);
    }

    const std::string driver = "io.write(assert(load(assert(io.open([==[" + path.string() +
                               "]==], 'rb')):read('a'), '=" + kChunkName + "'))())";
    const auto plain = qm::test::run_to_end({"lua5.4", "-e", driver}, std::chrono::seconds(60));
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->exit_code, 0);

    // QM_KEEP_LIBRARY_CASES=/some/prefix keeps both outputs (.ours, .lua54) for a diff.
    if (const char* keep = std::getenv("QM_KEEP_LIBRARY_CASES"); keep != nullptr) {
        std::ofstream(std::string(keep) + ".ours") << ours;
        std::ofstream(std::string(keep) + ".lua54") << plain->output;
    }
    const auto our_lines = lines_of(ours);
    const auto plain_lines = lines_of(plain->output);
    EXPECT_GT(plain_lines.size(), 20000U);
    EXPECT_EQ(our_lines.size(), plain_lines.size());
    int shown = 0;
    for (std::size_t i = 0; i < std::min(our_lines.size(), plain_lines.size()) && shown < 30; ++i) {
        if (our_lines[i] != plain_lines[i]) {
            ADD_FAILURE() << "line " << i + 1 << "\n  ours:   " << our_lines[i].substr(0, 400)
                          << "\n  lua5.4: " << plain_lines[i].substr(0, 400);
            ++shown;
        }
    }
}

// The call's time as a number for the log, in milliseconds.
long milliseconds(std::chrono::steady_clock::duration elapsed)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

TEST(LuaHostile, EachEndsWithItsErrorSoonAfterItsBudgetOnTheRealClock)
{
    // The design wants the end within 100 ms of the budget; how far past it each ends on a quiet machine
    // is bench_scripting's BM_HostileScriptToItsEnd. The bound here says only that each ends, and soon:
    // a script that never checked would run on for its whole loop, minutes; a loaded machine or a
    // sanitizer stretches every figure. The times are printed.
    const auto bound = qm::scripting::kHandlerBudget + 15s;
    for (const auto& script : qm::test::hostile_scripts()) {
        auto lua = make_state(qm::scripting::steady_budget_clock());
        if (*script.setup != '\0') {
            ASSERT_EQ(run_lua(*lua, script.setup, nullptr, qm::scripting::kLoadBudget), "") << script.name;
        }
        std::string value;
        const auto started = std::chrono::steady_clock::now();
        const std::string error = run_lua(*lua, script.source, &value);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        std::printf("%-55s %5ld ms  %s\n", script.name, milliseconds(elapsed),
                    error.empty() ? ("value " + value).c_str() : error.substr(0, error.find('\n')).c_str());
        EXPECT_TRUE(qm::test::hostile_outcome_allowed(script.expected, error, value))
            << script.name << ": " << error << value;
        EXPECT_LT(elapsed, bound) << script.name;

        // The state goes on, the patterns at full speed.
        const auto next = std::chrono::steady_clock::now();
        EXPECT_EQ(
            run_lua(*lua, "return select(2, string.gsub(string.rep('a b ', 1000), '%w+', '%0%0'))", &value),
            "")
            << script.name;
        EXPECT_EQ(value, "2000") << script.name;
        EXPECT_LT(std::chrono::steady_clock::now() - next, 100ms) << script.name;
    }
}

// Comparing two strings of megabytes with `<`, `<=`, `>` or `>=` allocates nothing and takes
// milliseconds: what it compares makes the next instruction check the budget, as the allocation of as
// many bytes does, not the thousandth one.
TEST(LuaBudget, LongStringOrderComparisonsCountAgainstTheBudget)
{
    for (const char* op : {"<", "<=", ">", ">="}) {
        SCOPED_TRACE(op);
        auto clock = std::make_shared<qm::test::SteppingBudgetClock>(0ms);
        auto lua = make_state(clock);
        // Equal up to the last byte, so each comparison goes through both.
        ASSERT_EQ(run_lua(*lua, "long_a, long_b = string.rep('x', 2e6) .. 'a', string.rep('x', 2e6) .. 'b'",
                          nullptr, qm::scripting::kLoadBudget),
                  "");
        // From now on the first look at the clock finds the budget spent.
        clock->set_step(300ms);
        std::string value;
        const std::string error = run_lua(*lua,
                                          std::string("compared = 0 while true do local less = long_a ") +
                                              op + " long_b compared = compared + 1 end",
                                          &value);
        EXPECT_NE(error.find("script exceeded its time budget"), std::string::npos) << error;
        clock->set_step(0ms);
        ASSERT_EQ(run_lua(*lua, "return compared", &value), "");
        EXPECT_LE(std::stoi(value), 1) << "comparisons run before the budget was looked at";
        // The order is the C library's in the "C" locale, strings of any length and with zeros.
        ASSERT_EQ(
            run_lua(*lua,
                    "return tostring(long_a < long_b) .. tostring(long_b <= long_a) .. "
                    "tostring('a\\0b' < 'a\\0c') .. tostring('a\\0' > 'a') .. tostring('\\xff' > 'a') .. "
                    "tostring(('x'):rep(70000) .. 'a' < ('x'):rep(70000)) .. tostring('' < 'a')",
                    &value),
            "");
        EXPECT_EQ(value, "truefalsetruetruetruefalsetrue");
    }
}

// Equality of two long strings of one length compares them byte for byte, outside strcoll: a loop of
// such comparisons from a call's start is checked within its first few instructions.
TEST(LuaBudget, ALoopOfLongStringEqualityIsCheckedWithinItsFirstInstructions)
{
    for (const char* op : {"==", "~="}) {
        SCOPED_TRACE(op);
        auto clock = std::make_shared<qm::test::SteppingBudgetClock>(0ms);
        auto lua = make_state(clock);
        ASSERT_EQ(run_lua(*lua, "long_a, long_b = string.rep('x', 2e6), string.rep('x', 2e6)", nullptr,
                          qm::scripting::kLoadBudget),
                  "");
        clock->set_step(300ms);
        std::string value;
        const std::string error = run_lua(*lua,
                                          std::string("compared = 0 while true do local same = long_a ") +
                                              op + " long_b compared = compared + 1 end",
                                          &value);
        EXPECT_NE(error.find("script exceeded its time budget"), std::string::npos) << error;
        clock->set_step(0ms);
        ASSERT_EQ(run_lua(*lua, "return compared", &value), "");
        EXPECT_LE(std::stoi(value), qm::scripting::kBudgetFirstCheckInstructions)
            << "comparisons run before the budget was looked at";
    }
}

TEST(LuaHostile, EachConsultsTheBudgetAsItGoes)
{
    // Every read of this clock is 10 ms on once the script runs: 25 checks spend the budget, so a loop
    // that never checked would never end.
    for (const auto& script : qm::test::hostile_scripts()) {
        auto clock = std::make_shared<qm::test::SteppingBudgetClock>(0ms);
        auto lua = make_state(clock);
        if (*script.setup != '\0') {
            ASSERT_EQ(run_lua(*lua, script.setup, nullptr, qm::scripting::kLoadBudget), "") << script.name;
        }
        clock->set_step(10ms);
        const long reads_before = clock->reads();
        std::string value;
        const std::string error = run_lua(*lua, script.source, &value);
        EXPECT_TRUE(qm::test::hostile_outcome_allowed(script.expected, error, value))
            << script.name << ": " << error << value;
        EXPECT_LT(clock->reads() - reads_before, 100) << script.name;
    }
}

TEST(LuaHostile, ABudgetErrorRaisedInACFunctionKeepsBeingRaised)
{
    auto clock = std::make_shared<qm::test::SteppingBudgetClock>(1ms);
    auto lua = make_state(clock);
    std::string value;
    // The pattern raises inside pcall; the hook raises again at the next instruction, so the loop after
    // it never runs.
    const std::string error =
        run_lua(*lua,
                "local ok, err = pcall(string.find, string.rep('a', 300), string.rep('a-', 4) .. 'b') "
                "escaped = err return err",
                &value);
    EXPECT_NE(error.find("script exceeded its time budget (250 ms)"), std::string::npos) << error;
    EXPECT_EQ(value, "");
    ASSERT_EQ(run_lua(*lua, "return tostring(escaped)", &value), "");
    EXPECT_EQ(value, "nil");
}

TEST(LuaBudget, CompilingCountsAgainstTheLoadBudget)
{
    // The compiler's time grows with the square of a chain of `or`s: 200,000 of them would take
    // minutes. Every read of the clock is 100 ms on, so 20 pieces of the text spend the budget.
    auto clock = std::make_shared<qm::test::SteppingBudgetClock>(100ms);
    auto lua = make_state(clock);
    std::string text = "return a";
    for (int i = 0; i < 200000; ++i) {
        text += " or a";
    }
    const auto held = lua->lock();
    const auto loaded = lua->load(text, "quadratic");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("script exceeded its time budget (2000 ms)"), std::string::npos)
        << loaded.error();
    EXPECT_LT(clock->reads(), 100);

    // A later load has a budget of its own.
    ASSERT_TRUE(lua->load("return 6 * 7", "next"));
    ASSERT_TRUE(lua->call(0, 1, qm::scripting::kHandlerBudget));
    EXPECT_EQ(lua_tointeger(lua->raw(), -1), 42);
    lua_pop(lua->raw(), 1);
}

TEST(LuaLibrary, RepChecksTheResultBeforeCopying)
{
    auto lua = make_state(qm::test::frozen_clock());
    std::string value;
    // Empty results whatever the count; the cap refused before any copying, and a large result made
    // right.
    ASSERT_EQ(run_lua(*lua,
                      "local r = string.rep('abc', 1e6, '--') "
                      "assert(#r == 5e6 - 2 and r:sub(1, 8) == 'abc--abc' and r:sub(-7) == 'bc--abc' "
                      "and select(2, r:gsub('abc', '')) == 1e6 and select(2, r:gsub('%-%-', '')) == 1e6 - 1) "
                      "local ok, err = pcall(string.rep, 'x', 64 * 2^20 + 1) "
                      "return string.rep('', 1e15) .. ('x'):rep(-5) .. tostring(ok) .. ' ' .. err",
                      &value),
              "");
    EXPECT_EQ(value, "false not enough memory");
}

} // namespace
