// The cost of a host function call from Lua to its posted command, of the budget hook on a tight loop,
// and how far past its budget each hostile script ends on the real clock.
#include "scripting/host_functions.hpp"
#include "scripting/lua_state.hpp"
#include "tests/scripting/hostile_scripts.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

namespace {

// Takes each command and drops it, as a network thread that keeps up would.
class DroppingSender final : public qm::NetCommandSender
{
  public:
    std::optional<qm::NetCommand> post(qm::NetCommand command) override
    {
        benchmark::DoNotOptimize(command);
        return std::nullopt;
    }
};

std::shared_ptr<qm::scripting::LuaState> state_with_hosts()
{
    auto lua = qm::scripting::LuaState::create().value();
    auto context = std::make_shared<qm::scripting::HostContext>();
    context->net = std::make_shared<DroppingSender>();
    const auto held = lua->lock();
    qm::scripting::install_host_functions(*lua, context);
    return lua;
}

// Compiles the chunk once and keeps it in the registry.
int compile(qm::scripting::LuaState& lua, const char* source)
{
    if (!lua.load(source, "bench")) {
        return LUA_NOREF;
    }
    return luaL_ref(lua.raw(), LUA_REGISTRYINDEX);
}

void BM_SendOscFromLua(benchmark::State& state)
{
    auto lua = state_with_hosts();
    const auto held = lua->lock();
    const int chunk = compile(*lua, "sendOSC('/a', 1, 2.5, 'x')");
    for (auto _ : state) {
        lua_rawgeti(lua->raw(), LUA_REGISTRYINDEX, chunk);
        if (!lua->call(0, 0, qm::scripting::kHandlerBudget)) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}
BENCHMARK(BM_SendOscFromLua);

// A million additions, with the budget hook checking every kBudgetCheckInstructions instructions or
// with no hook at all.
void tight_loop(benchmark::State& state, bool hooked)
{
    auto lua = qm::scripting::LuaState::create().value();
    const auto held = lua->lock();
    const int chunk = compile(*lua, "local n = 0 for i = 1, 1000000 do n = n + i end return n");
    for (auto _ : state) {
        if (!hooked) {
            lua_sethook(lua->raw(), nullptr, 0, 0);
        }
        lua_rawgeti(lua->raw(), LUA_REGISTRYINDEX, chunk);
        if (!lua->call(0, 0, qm::scripting::kLoadBudget)) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}

void BM_TightLoopHooked(benchmark::State& state)
{
    tight_loop(state, true);
}
BENCHMARK(BM_TightLoopHooked)->Unit(benchmark::kMillisecond);

void BM_TightLoopUnhooked(benchmark::State& state)
{
    tight_loop(state, false);
}
BENCHMARK(BM_TightLoopUnhooked)->Unit(benchmark::kMillisecond);

// Each hostile script (tests/scripting/hostile_scripts.hpp) on the real clock, from the call to its end
// with its error: the time it took, and past its 250 ms budget (the design wants under 100 ms).
void BM_HostileScriptToItsEnd(benchmark::State& state, std::size_t index)
{
    const auto& script = qm::test::hostile_scripts()[index];
    auto lua = qm::scripting::LuaState::create().value();
    const auto held = lua->lock();
    if (*script.setup != '\0' && !lua->run(script.setup, "setup", 0, qm::scripting::kLoadBudget)) {
        state.SkipWithError("the setup failed");
        return;
    }
    double total_ms = 0.0;
    double worst_ms = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto ran = lua->run(script.source, "hostile", 0, qm::scripting::kHandlerBudget);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(ran);
        total_ms += ms;
        worst_ms = std::max(worst_ms, ms);
    }
    const double budget_ms = static_cast<double>(qm::scripting::kHandlerBudget.count());
    state.counters["past_budget_ms"] = total_ms / static_cast<double>(state.iterations()) - budget_ms;
    state.counters["worst_past_budget_ms"] = worst_ms - budget_ms;
}

const bool kHostileRegistered = [] {
    const auto& scripts = qm::test::hostile_scripts();
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        benchmark::RegisterBenchmark(("BM_HostileScriptToItsEnd/" + std::string(scripts[i].name)).c_str(),
                                     BM_HostileScriptToItsEnd, i)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
